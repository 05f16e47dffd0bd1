// The statistics window in the whole program on the virtual clock: opened and closed by
// the key "s" and the menu item 40002, cleared by "c" and 40003, its figures drawn, its
// chart's views cycled, and the main window drawing exactly what it draws without it.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/menu.h"
#include "app/program.h"
#include "app/statistics_window.h"
#include "platform/linux/run/run.h"
#include "programs/launch.h"
#include "sim/sim.h"

namespace {

struct Drawn {
    uint64_t micros;
    int x;
    int y;
    std::string utf8;
    bool statisticsOpen;  // the statistics window was open as it was drawn
};

// Something the test does to the statistics window at a time, as its user would.
struct Action {
    uint64_t atMicros;
    UINT message;  // to the statistics window; WM_LBUTTONDOWN goes to its chart
    WPARAM wParam;
};

struct Outcome {
    int exitCode;
    std::vector<Drawn> drawn;
};

struct Inputs {
    double frequencyHz = 1000.0;
    double jitterPpm = 0.0;
    int deviceCount = 1;
    std::vector<std::pair<uint64_t, std::string>> keys;
    std::vector<std::pair<uint64_t, WORD>> commands;
    std::vector<Action> actions;
    uint64_t endMicros = 20000000;
};

Outcome runProgram(const Inputs& setup) {
    platform::FrontConfig config;
    platform::platformStart(config);
    sim::Scenario scenario;
    scenario.frequencyHz = setup.frequencyHz;
    scenario.jitterPpm = setup.jitterPpm;
    scenario.deviceCount = setup.deviceCount;
    sim::simConfigure(scenario,
                      sim::Clock{platform::platformNowMicros, platform::platformWaitUntilMicros});
    for (const auto& [at, text] : setup.keys) {
        platform::scheduleText(at, text);
    }
    for (const auto& [at, command] : setup.commands) {
        platform::scheduleCommand(at, command);
    }
    platform::scheduleCommand(setup.endMicros, PM_COMMAND_EXIT);
    Outcome run{};
    size_t nextAction = 0;
    // The main window draws at every answer: the test acts on the statistics window at
    // the first draw after an action's time, through its message queue.
    platform::setDrawHook([&](const platform::DrawnText& text) {
        const StatisticsWindow& view = program.statisticsWindow;
        run.drawn.push_back(Drawn{text.micros, text.x, text.y, text.utf8, view.window != nullptr});
        while (nextAction < setup.actions.size() &&
               setup.actions[nextAction].atMicros <= text.micros) {
            const Action& action = setup.actions[nextAction++];
            HWND target = action.message == WM_LBUTTONDOWN ? view.chart : view.window;
            if (target != nullptr) {
                PostMessageA(target, action.message, action.wParam, 0);
            }
        }
    });
    run.exitCode = programs::runWinMain();
    platform::setDrawHook(nullptr);
    return run;
}

// The main window's texts are at these places; the statistics window draws none there.
bool atMainWindowPlace(const Drawn& d) {
    static const std::set<std::pair<int, int>> places = {
        {10, 5}, {10, 55}, {0, 150}, {370, 150}, {0, 200}, {370, 200}, {10, 285}, {10, 10}};
    return places.count({d.x, d.y}) != 0;
}

std::vector<std::string> mainWindowDraws(const Outcome& run) {
    std::vector<std::string> draws;
    for (const Drawn& d : run.drawn) {
        if (atMainWindowPlace(d)) {
            draws.push_back(std::to_string(d.micros) + " " + std::to_string(d.x) + "," +
                            std::to_string(d.y) + " " + d.utf8);
        }
    }
    return draws;
}

// The figure lines: label at x 8, value at x 168, a line every 18 pixels from 6.
constexpr int valueX = 168;
int figureY(int line) {
    return 6 + 18 * line;
}
enum FigureLineIndex {
    Gates = 0,
    TimeCovered,
    MeanFrequency,
    MeanPeriod,
    Deviation,
    Minimum,
    Maximum,
    PeakToPeak,
    Allan,
    Divider,
    Gaps,
    Timebase
};

// The values of one figure line, in the order they were drawn, with their times.
std::vector<std::pair<uint64_t, std::string>> figureValues(const Outcome& run, int line) {
    std::vector<std::pair<uint64_t, std::string>> values;
    for (const Drawn& d : run.drawn) {
        if (d.x == valueX && d.y == figureY(line)) {
            values.emplace_back(d.micros, d.utf8);
        }
    }
    return values;
}

bool drew(const Outcome& run, const std::string& utf8, uint64_t fromMicros = 0,
          uint64_t untilMicros = UINT64_MAX) {
    for (const Drawn& d : run.drawn) {
        if (d.utf8 == utf8 && d.micros >= fromMicros && d.micros <= untilMicros) {
            return true;
        }
    }
    return false;
}

// Whether the statistics window was open at the main window's draws in a time span.
bool openThroughout(const Outcome& run, uint64_t from, uint64_t until, bool open) {
    bool seen = false;
    for (const Drawn& d : run.drawn) {
        if (d.micros >= from && d.micros <= until && atMainWindowPlace(d)) {
            seen = true;
            if (d.statisticsOpen != open) {
                return false;
            }
        }
    }
    return seen;
}

// "s" and 40002 each open the window and, again, close it; closing it ends nothing, and
// the program's end closes it when it is still open.
TEST(StatisticsWindow, TheKeySAndTheMenuItemOpenAndCloseIt) {
    struct Case {
        const char* what;
        Inputs setup;
    };
    Inputs byKey;
    byKey.keys = {{3000000, "s"}, {8000000, "s"}, {12000000, "s"}};
    Inputs byMenu;
    byMenu.commands = {{3000000, PM_COMMAND_STATISTICS},
                       {8000000, PM_COMMAND_STATISTICS},
                       {12000000, PM_COMMAND_STATISTICS}};
    Inputs mixed;
    mixed.keys = {{8000000, "s"}};
    mixed.commands = {{3000000, PM_COMMAND_STATISTICS}, {12000000, PM_COMMAND_STATISTICS}};
    for (const Case& c : {Case{"key", byKey}, Case{"menu", byMenu}, Case{"both", mixed}}) {
        const Outcome run = runProgram(c.setup);
        EXPECT_EQ(run.exitCode, 0) << c.what;
        EXPECT_TRUE(openThroughout(run, 0, 2900000, false)) << c.what;
        EXPECT_TRUE(openThroughout(run, 3100000, 7900000, true)) << c.what;
        EXPECT_TRUE(openThroughout(run, 8100000, 11900000, false)) << c.what;
        EXPECT_TRUE(openThroughout(run, 12100000, 19900000, true)) << c.what;
        // Open at the end: the main window's end closed it and its chart.
        EXPECT_EQ(program.statisticsWindow.window, nullptr) << c.what;
        EXPECT_EQ(program.statisticsWindow.chart, nullptr) << c.what;
        // Its title and figures were drawn while it was open.
        EXPECT_TRUE(drew(run, "ゲート数 n", 3000000, 7900000)) << c.what;
        EXPECT_FALSE(drew(run, "ゲート数 n", 8100000, 11900000)) << c.what;
    }
}

// Its close box (WM_CLOSE) and "s" typed into it close the window and nothing else: the
// main window goes on measuring until its own end.
TEST(StatisticsWindow, ClosingItEndsNothingElse) {
    for (WPARAM key : {WPARAM{0}, WPARAM{'s'}}) {
        Inputs setup;
        setup.keys = {{3000000, "s"}};
        setup.actions = {{6000000, key == 0 ? UINT{WM_CLOSE} : UINT{WM_CHAR}, key}};
        const Outcome run = runProgram(setup);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(openThroughout(run, 3100000, 5900000, true));
        EXPECT_TRUE(openThroughout(run, 6300000, 19900000, false));
        // The main window still measured after it: the period line drawn late in the run.
        bool lateReading = false;
        for (const Drawn& d : run.drawn) {
            lateReading |= d.micros > 15000000 && d.x == 0 && d.y == 150;
        }
        EXPECT_TRUE(lateReading) << key;
    }
}

// With the window open, the main window draws what it draws without it, at the same
// times: "s" is a key like any other to the measurement, and 40002 is no step at all.
TEST(StatisticsWindow, TheMainWindowDrawsTheSameWithTheWindowOpen) {
    Inputs plainKey;
    plainKey.keys = {{4000000, "x"}, {9000000, "x"}};
    Inputs statisticsKeys;
    statisticsKeys.keys = {{4000000, "s"}, {9000000, "c"}};
    const Outcome withoutKeys = runProgram(plainKey);
    const Outcome withKeys = runProgram(statisticsKeys);
    ASSERT_FALSE(mainWindowDraws(withoutKeys).empty());
    EXPECT_EQ(mainWindowDraws(withKeys), mainWindowDraws(withoutKeys));

    Inputs plain;
    Inputs menu;
    menu.commands = {{4000000, PM_COMMAND_STATISTICS}, {9000000, PM_COMMAND_CLEAR_STATISTICS}};
    EXPECT_EQ(mainWindowDraws(runProgram(menu)), mainWindowDraws(runProgram(plain)));
}

// The figures of a steady 1 kHz input: every line with its unit, the mean to the digits
// the time covered supports, and no gap.
TEST(StatisticsWindow, ItsFiguresAreDrawnWithTheirUnits) {
    Inputs setup;
    setup.commands = {{2000000, PM_COMMAND_STATISTICS}};
    setup.endMicros = 30000000;
    const Outcome run = runProgram(setup);
    for (const char* label :
         {"ゲート数 n", "測定時間", "平均周波数", "平均周期", "標準偏差", "最小", "最大",
          "ピークピーク", "アラン偏差 σ(τ0)", "分周値", "ギャップ数", "時間軸補正"}) {
        EXPECT_TRUE(drew(run, label)) << label;
    }
    auto last = [&](int line) {
        const auto values = figureValues(run, line);
        return values.empty() ? std::string() : values.back().second;
    };
    const std::string mean = last(MeanFrequency);
    // About 27 s of 1000 periods a gate: a resolution of a few 10⁻⁵ Hz, four decimals.
    EXPECT_EQ(mean.substr(0, 9), "1000.0000") << mean;
    EXPECT_EQ(mean.size(), std::string("1000.0000 Hz").size()) << mean;
    EXPECT_EQ(last(MeanPeriod).substr(last(MeanPeriod).size() - 3), "μs");
    EXPECT_EQ(last(TimeCovered).substr(last(TimeCovered).size() - 2), " s");
    EXPECT_NE(last(Deviation).find(" Hz"), std::string::npos);
    EXPECT_NE(last(Deviation).find(" ppm"), std::string::npos);
    for (int line : {Minimum, Maximum, PeakToPeak}) {
        EXPECT_EQ(last(line).substr(last(line).size() - 3), " Hz") << line;
    }
    EXPECT_EQ(last(Divider).substr(0, 4), "1000") << last(Divider);
    EXPECT_NE(last(Divider).find("τ0 = "), std::string::npos) << last(Divider);
    EXPECT_EQ(last(Gaps), "0");
    EXPECT_EQ(last(Timebase), "なし (0 ppm)");
    EXPECT_NE(last(Allan), "-");
    // n grows once per gate: every figure drawn again after each new gate, no more.
    const auto gates = figureValues(run, Gates);
    ASSERT_GE(gates.size(), 2u);
    // 1 kHz ranges to the divider 1000: a gate a second.
    EXPECT_GT(std::stoll(gates.back().second), 20);
    for (size_t i = 1; i < gates.size(); ++i) {
        EXPECT_GE(std::stoll(gates[i].second), std::stoll(gates[i - 1].second));
    }
}

// "c" and 40003 start the statistics again: n drops to 0 and counts up from there.
TEST(StatisticsWindow, TheKeyCAndTheMenuItemClearTheStatistics) {
    for (bool byKey : {true, false}) {
        Inputs setup;
        setup.keys = {{2000000, "s"}};
        if (byKey) {
            setup.keys.push_back({10000000, "c"});
        } else {
            setup.commands = {{10000000, PM_COMMAND_CLEAR_STATISTICS}};
        }
        const Outcome run = runProgram(setup);
        long long beforeClear = -1;
        long long atClear = -1;
        long long atEnd = -1;
        for (const auto& [micros, value] : figureValues(run, Gates)) {
            if (micros < 10000000) {
                beforeClear = std::stoll(value);
            } else if (atClear < 0) {
                atClear = std::stoll(value);
            }
            atEnd = std::stoll(value);
        }
        EXPECT_GT(beforeClear, 5) << byKey;
        EXPECT_EQ(atClear, 0) << byKey;
        EXPECT_GT(atEnd, 5) << byKey;
        EXPECT_LT(atEnd, beforeClear + 5) << byKey;
        EXPECT_EQ(program.statistics.gates, atEnd) << byKey;
    }
}

// A click on the chart or "v" or space in the window cycles trend, histogram, Allan
// deviation and back; each view draws its title and its axes' labels.
TEST(StatisticsWindow, ClicksAndKeysCycleTheChartsViews) {
    Inputs setup;
    setup.frequencyHz = 2345.0;
    setup.jitterPpm = 50.0;
    setup.keys = {{2000000, "s"}};
    setup.actions = {
        {10000000, WM_LBUTTONDOWN, 0}, {12000000, WM_CHAR, 'v'}, {14000000, WM_CHAR, ' '}};
    const Outcome run = runProgram(setup);
    struct View {
        const char* title;
        uint64_t from;
        uint64_t until;
        std::vector<const char*> labels;
    };
    for (const View& v : {View{"トレンド", 2000000, 9900000, {"周波数 [Hz]", "ppm", "時間 [s]"}},
                          View{"ヒストグラム", 10100000, 11900000, {"度数", "周波数 [Hz]"}},
                          View{"アラン偏差", 12100000, 13900000, {"σy(τ)", "τ [s]"}},
                          View{"トレンド", 14100000, 19900000, {"周波数 [Hz]"}}}) {
        EXPECT_TRUE(drew(run, v.title, v.from, v.until)) << v.title;
        for (const char* label : v.labels) {
            EXPECT_TRUE(drew(run, label, v.from, v.until)) << v.title << " " << label;
        }
    }
    EXPECT_FALSE(drew(run, "ヒストグラム", 2000000, 9900000));
    EXPECT_FALSE(drew(run, "データなし"));
}

// Without a counter the window opens all the same and says there is nothing yet.
TEST(StatisticsWindow, WithoutACounterItSaysThereIsNoGate) {
    Inputs setup;
    setup.deviceCount = 0;
    setup.keys = {{1000000, "s"}};
    setup.endMicros = 3000000;
    const Outcome run = runProgram(setup);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(drew(run, "ゲートなし"));
    EXPECT_TRUE(drew(run, "データなし"));
    const auto gates = figureValues(run, Gates);
    ASSERT_FALSE(gates.empty());
    EXPECT_EQ(gates.back().second, "0");
}

}  // namespace
