// Two pulsemeter programs side by side, each on its own counter served on a
// pseudo-terminal, each with its own log: every row a program writes is its own counter's
// gate, and neither log holds the other's. In real time, a few seconds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/counter_device.h"
#include "tests/device/pty_server.h"
#include "tests/device/simulated_counter.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// pulsemeter headless on `port`, its rows to `log`, its readout and messages to nowhere.
pid_t startPulsemeter(const std::string& port, const std::string& log) {
    const pid_t child = fork();
    if (child == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        const int none = open("/dev/null", O_RDWR);
        dup2(none, STDIN_FILENO);
        dup2(none, STDOUT_FILENO);
        dup2(none, STDERR_FILENO);
        execl(PULSEMETER, PULSEMETER, "--port", port.c_str(), "--log", log.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

struct Instance {
    double hz;
    int64_t count;  // the gate count of the divider ranging chooses: N true periods
    std::string log;
};

TEST(TwoInstances, EachLogsItsOwnCounter) {
    Instance instances[] = {{1000.0, 1000000, ""}, {2000.0, 500000, ""}};
    std::vector<std::unique_ptr<SimulatedCounter>> counters;
    std::vector<std::unique_ptr<pty_server::Server>> servers;
    std::vector<pid_t> children;
    for (Instance& instance : instances) {
        sim::Scenario scenario;
        scenario.frequencyHz = instance.hz;
        counters.push_back(std::make_unique<SimulatedCounter>(scenario));
        servers.push_back(std::make_unique<pty_server::Server>(*counters.back()));
        char name[] = "/tmp/two_instances_log_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        instance.log = name;
        children.push_back(startPulsemeter(servers.back()->portName(), instance.log));
        ASSERT_GT(children.back(), 0);
    }
    // Ranging takes about half a second, then a gate a second (500 ms at 2 kHz, with
    // divider 1000): a few gates each.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    for (pid_t child : children) {
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
    }

    for (const Instance& instance : instances) {
        const std::string text = readFile(instance.log);
        unlink(instance.log.c_str());
        const std::string header =
            "utc,seconds,count,divider,period_us,frequency_hz,range,status\r\n";
        ASSERT_EQ(text.rfind(header, 0), 0u) << text;
        int gates = 0;
        size_t begin = header.size();
        while (begin < text.size()) {
            const size_t end = text.find("\r\n", begin);
            ASSERT_NE(end, std::string::npos) << "a row cut short: " << text.substr(begin);
            const std::string row = text.substr(begin, end - begin);
            begin = end + 2;
            std::vector<std::string> fields;
            std::stringstream split(row);
            for (std::string field; std::getline(split, field, ',');) {
                fields.push_back(field);
            }
            if (row.back() == ',') {
                fields.push_back("");
            }
            ASSERT_EQ(fields.size(), 8u) << row;
            if (fields[2].empty()) {
                continue;  // a status row: ranging, before the first gate
            }
            // Every gate of the configuration after ranging is this counter's: its count
            // within a tick of N periods of its own input.
            if (fields[3] == "1000") {
                ++gates;
                EXPECT_NEAR(std::stod(fields[2]), static_cast<double>(instance.count), 1.0)
                    << instance.hz << " Hz: " << row;
                EXPECT_NEAR(std::stod(fields[5]), instance.hz, 0.01) << row;
            }
        }
        EXPECT_GE(gates, 2) << instance.hz << " Hz:\n" << text;
    }
}

}  // namespace
