// The simulated counter served on a pseudo-terminal, as a program of its own: the
// remote interface's test runs `pulsemeter --port` on it, the real program over a real
// tty. Prints the port's path on a line of its own, then serves until its standard input
// ends (the test holds a pipe to it) or a signal ends it.
//
// Usage: pty_counter [HZ]   the input's frequency (default 1000)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sim/sim.h"
#include "tests/device/pty_server.h"
#include "tests/device/simulated_counter.h"

int main(int argc, char** argv) {
    sim::Scenario scenario;
    if (argc > 1) {
        char* end = nullptr;
        scenario.frequencyHz = std::strtod(argv[1], &end);
        if (end == argv[1] || *end != '\0' || !(scenario.frequencyHz >= 0.01) ||
            scenario.frequencyHz > 1e7) {
            std::fprintf(stderr, "pty_counter: %s is no frequency from 0.01 to 1e7 Hz\n",
                         argv[1]);
            return 2;
        }
    }
    SimulatedCounter counter(scenario);
    pty_server::Server server(counter);
    std::printf("%s\n", server.portName().c_str());
    std::fflush(stdout);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
