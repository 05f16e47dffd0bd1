// The simulated counter behind a pseudo-terminal server: the tests that reach it over a
// real tty, as the program reaches a USB-serial converter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/counter_device.h"
#include "tests/device/pty_server.h"

class SimulatedCounter : public pty_server::Device {
public:
    explicit SimulatedCounter(const sim::Scenario& scenario) : device(scenario) {}
    void receive(const char* bytes, size_t n, uint64_t nowMicros) override {
        device.receive(bytes, n, nowMicros);
    }
    size_t readableBytes(uint64_t nowMicros) override { return device.readableBytes(nowMicros); }
    size_t read(char* out, size_t max, uint64_t nowMicros) override {
        return device.read(out, max, nowMicros);
    }
    bool unplugged(uint64_t nowMicros) const override { return device.unplugged(nowMicros); }

    sim::CounterDevice device;
};
