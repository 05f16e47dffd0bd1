#include "programs/sim_options.h"

#include "platform/linux/fronts/fronts.h"
#include "programs/options.h"
#include "sim/sim.h"

namespace programs {

std::string simUsage() {
    return usageText(
        {inSim,
         "usage: pulsemeter-sim [OPTION]...\n"
         "Runs the pulse meter against a simulated counter.\n"
         "\n",
         "\n"
         "Keys, in the window or (headless, real time) in the terminal: space switches\n"
         "between automatic and fixed range, + and - step the divider in fixed mode,\n"
         "s opens or closes the statistics window, c clears the statistics.\n"
         "In the terminal Esc ends the program like the menu's exit item.\n",
         25, true, false});
}

namespace {

constexpr size_t maxChanges = sim::maxFrequencyChanges;
// Unplugs and plug-ins together: as many as the simulated counter takes.
constexpr size_t maxPlugTimes = sim::maxFaults;
static_assert(maxChanges == 64 && maxPlugTimes == 64, "the refusals below name the limits");

// The table has checked every value: here they are only converted and kept.
double number(const char* value) {
    double number = 0;
    parseOptionNumber(value, &number);
    return number;
}

const char* storePlugTime(const char* value, std::vector<double>& times,
                          const std::vector<double>& others) {
    if (times.size() + others.size() == maxPlugTimes) {
        return "at most 64 unplugs and plug-ins together";
    }
    times.push_back(number(value));
    return nullptr;
}

const char* store(SimOptions& options, OptionId id, const char* value) {
    switch (id) {
        case OptionId::Frequency:
            options.frequencyHz = number(value);
            return nullptr;
        case OptionId::Jitter:
            options.jitterPpm = number(value);
            return nullptr;
        case OptionId::Drift:
            options.driftPpmPerMinute = number(value);
            return nullptr;
        case OptionId::ChangeAt: {
            if (options.changes.size() == maxChanges) {
                return "at most 64 frequency changes";
            }
            FrequencyStep step{};
            const char* hz = nullptr;
            splitOptionTime(value, &step.atSeconds, &hz);
            step.frequencyHz = number(hz);
            options.changes.push_back(step);
            return nullptr;
        }
        case OptionId::StopAt:
            options.stopAtSeconds = number(value);
            return nullptr;
        case OptionId::NoDevice:
            options.noDevice = true;
            return nullptr;
        case OptionId::UnplugAt:
            return storePlugTime(value, options.unplugAt, options.plugAt);
        case OptionId::PlugAt:
            return storePlugTime(value, options.plugAt, options.unplugAt);
        case OptionId::TimebaseError:
            options.timebaseErrorPpm = number(value);
            return nullptr;
        // Checked here, kept by WinMain, which is handed it.
        case OptionId::TimebaseOffset:
            return nullptr;
        case OptionId::Baud:
            options.baud = number(value);
            return nullptr;
        case OptionId::Headless:
            options.headless = true;
            return nullptr;
        case OptionId::VirtualTime:
            options.virtualTime = true;
            return nullptr;
        case OptionId::RunFor:
            options.runForSeconds = number(value);
            return nullptr;
        case OptionId::Key: {
            TimedText key{};
            const char* text = nullptr;
            splitOptionTime(value, &key.atSeconds, &text);
            key.cp932 = platform::detail::utf8ToCp932(text);
            if (key.cp932.empty() && *text != '\0') {
                return "the text has characters code page 932 cannot carry";
            }
            options.keys.push_back(key);
            return nullptr;
        }
        case OptionId::DeviceLog:
            options.deviceLog = true;
            return nullptr;
        case OptionId::DrawLog:
            options.drawLog = true;
            return nullptr;
        case OptionId::Screen:
            options.screen = true;
            return nullptr;
        case OptionId::Log:
            options.logPath = value;
            return nullptr;
        case OptionId::Scpi:
            // WinMain serves it: the launcher only hands it on.
            return nullptr;
        default:
            return "not kept by this program";
    }
}

}  // namespace

CommandLineAction parseSimOptions(int argc, const char* const* argv, SimOptions& options,
                                  std::string& error) {
    const CommandLineAction action = readArguments(
        inSim, argc, argv,
        [&](OptionId id, const char* value) { return store(options, id, value); }, error);
    if (action == CommandLineAction::Error || action == CommandLineAction::Help) {
        return action;
    }
    if (options.virtualTime && !options.headless) {
        error = "--virtual-time needs --headless";
        return CommandLineAction::Error;
    }
    if (options.logPath == "-" && (options.deviceLog || options.drawLog || options.screen)) {
        error =
            "--log - writes to standard output, as --device-log, --draw-log and --screen "
            "do: give the log a file";
        return CommandLineAction::Error;
    }
    return action;
}

}  // namespace programs
