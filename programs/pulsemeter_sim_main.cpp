// pulsemeter-sim: the program against the simulated counter, with the "user" and the
// outputs set up from the command line. The program itself still reads nothing.
#include <cstdio>
#include <string>

#include "app/menu.h"
#include "programs/launch.h"
#include "programs/sim_options.h"
#include "sim/sim.h"

namespace {

uint64_t micros(double seconds) {
    return static_cast<uint64_t>(seconds * 1e6 + 0.5);
}

}  // namespace

int main(int argc, char** argv) {
    const bool outputClosed = programs::reserveStandardDescriptors();
    programs::SimOptions options;
    std::string error;
    switch (programs::parseSimOptions(argc, argv, options, error)) {
        case CommandLineAction::Help:
            std::fputs(programs::simUsage().c_str(), stdout);
            return 0;
        case CommandLineAction::Version:
            std::printf("pulsemeter-sim %s\n", PULSEMETER_VERSION);
            return 0;
        case CommandLineAction::Error:
            std::fprintf(stderr, "pulsemeter-sim: %s\n%s", error.c_str(),
                         programs::simUsage().c_str());
            return 2;
        case CommandLineAction::Run:
        case CommandLineAction::List:
            break;
    }
    if (outputClosed && options.logPath == "-") {
        std::fprintf(stderr,
                     "pulsemeter-sim: --log -: standard output is closed; give the log a file\n");
        return 2;
    }
    // What these write would go nowhere, and the run would end as if it had been written.
    const char* const toOutput = options.screen      ? "--screen"
                                 : options.drawLog   ? "--draw-log"
                                 : options.deviceLog ? "--device-log"
                                                     : nullptr;
    if (outputClosed && toOutput != nullptr) {
        std::fprintf(stderr, "pulsemeter-sim: %s writes to standard output, which is closed\n",
                     toOutput);
        return 2;
    }

    // Taken before the front is chosen, which may hand argv to GTK.
    const std::string commandLine = programs::programCommandLine(inSim, argc, argv);
    platform::FrontConfig config;
    config.front = programs::chooseFront(!options.headless, &argc, &argv, "pulsemeter-sim");
    bool headless = config.front == platform::FrontKind::Headless;
    config.clock = options.virtualTime ? platform::ClockKind::Virtual : platform::ClockKind::Real;
    // The live readout would garble the logs on the same output.
    if (headless && !options.deviceLog && !options.drawLog && !options.screen) {
        // With the rows on standard output, the terminal readout moves to standard error.
        config.liveReadout = options.logPath == "-" ? stderr : stdout;
    }
    if (programs::refuseRowsOnTheReadout(config, "pulsemeter-sim")) {
        return 2;
    }
    platform::platformStart(config);

    sim::Scenario scenario;
    // With a plug-in to come, "no device" is a counter that is not plugged in yet.
    const bool pluggedLater = options.noDevice && !options.plugAt.empty();
    scenario.deviceCount = options.noDevice && !pluggedLater ? 0 : 1;
    scenario.frequencyHz = options.frequencyHz;
    scenario.jitterPpm = options.jitterPpm;
    scenario.driftPpmPerMinute = options.driftPpmPerMinute;
    scenario.timebaseErrorPpm = options.timebaseErrorPpm;
    for (const programs::FrequencyStep& change : options.changes) {
        scenario.changes[scenario.changeCount++] = {change.atSeconds, change.frequencyHz};
    }
    scenario.stopAtSeconds = options.stopAtSeconds;
    scenario.baud = options.baud;
    if (!sim::addPlugWindows(scenario, pluggedLater, options.unplugAt.data(),
                             static_cast<int>(options.unplugAt.size()), options.plugAt.data(),
                             static_cast<int>(options.plugAt.size()))) {
        std::fprintf(stderr, "pulsemeter-sim: too many unplugs and plug-ins\n");
        return 2;
    }
    scenario.deviceLog = options.deviceLog ? stdout : nullptr;
    sim::simConfigure(scenario,
                      sim::Clock{platform::platformNowMicros, platform::platformWaitUntilMicros});

    if (options.drawLog) {
        platform::setDrawHook([](const platform::DrawnText& text) {
            std::printf("%s (%d,%d) \"%s\"\n", sim::formatMillis(text.micros).c_str(), text.x,
                        text.y, text.utf8.c_str());
        });
    }
    for (const programs::TimedText& key : options.keys) {
        platform::scheduleText(micros(key.atSeconds), key.cp932);
    }
    if (options.runForSeconds >= 0) {
        platform::scheduleCommand(micros(options.runForSeconds), PM_COMMAND_EXIT);
    }

    int exitCode = programs::runWinMain(commandLine);
    if (options.screen) {
        platform::writeScreen(stdout);
    }
    return programs::finishRun(exitCode, "pulsemeter-sim");
}
