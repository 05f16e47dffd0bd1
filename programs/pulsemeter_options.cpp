#include "programs/pulsemeter_options.h"

#include "programs/options.h"

namespace programs {

std::string pulsemeterUsage() {
    return usageText(
        {inPulsemeter,
         "usage: pulsemeter [OPTION]...\n"
         "Measures the period and frequency of a pulse signal with the counter on its\n"
         "USB-serial port. A window when there is a display, otherwise the readout in the\n"
         "terminal.\n"
         "\n",
         "\n"
         "A counter asked for that is not there is waited for: the program shows that no\n"
         "device is connected and opens the counter when it appears.\n"
         "\n"
         "Keys, in the window or in the terminal: space switches between automatic and\n"
         "fixed range, + and - step the divider in fixed mode. In the terminal Esc ends the\n"
         "program like the menu's exit item.\n",
         25, true, false});
}

CommandLineAction parsePulsemeterOptions(int argc, const char* const* argv,
                                         PulsemeterOptions& options, std::string& error) {
    const CommandLineAction action = readArguments(
        inPulsemeter, argc, argv,
        [&](OptionId id, const char* value) -> const char* {
            switch (id) {
                case OptionId::Serial:
                    options.serialNumber = value;
                    return nullptr;
                case OptionId::Port:
                    options.port = value;
                    return nullptr;
                case OptionId::Log:
                    options.logPath = value;
                    return nullptr;
                // Checked here, kept by WinMain, which is handed it.
                case OptionId::TimebaseOffset:
                // WinMain serves it: the launcher only hands it on.
                case OptionId::Scpi:
                    return nullptr;
                default:
                    return "not kept by this program";
            }
        },
        error);
    // Help wins over everything, a conflict too.
    if (action != CommandLineAction::Error && action != CommandLineAction::Help &&
        !options.serialNumber.empty() && !options.port.empty()) {
        error = "--serial and --port both choose the counter: give one of them";
        return CommandLineAction::Error;
    }
    return action;
}

}  // namespace programs
