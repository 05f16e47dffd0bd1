// The statistics window on the headless front: pulsemeter-sim on the virtual clock, its
// terminal readout followed as a terminal shows it. While the window is open (the key
// "s") its figures, each with its label, value and unit, are printed under the main
// window's readout, and none of the chart's texts; once it is closed they are gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace {

using Screen = std::vector<std::string>;

// The readout's lines as a terminal shows them after each piece of output. The headless
// front writes lines after "\r\x1b[2K", moves with "\x1b[<n>A" and "\x1b[<n>B", and clears
// what is below the cursor with "\x1b[J"; nothing else.
std::vector<Screen> screensOf(const std::string& output) {
    std::vector<Screen> screens;
    Screen rows(1);
    size_t row = 0;
    auto at = [&](size_t r) -> std::string& {
        if (rows.size() <= r) {
            rows.resize(r + 1);
        }
        return rows[r];
    };
    for (size_t i = 0; i < output.size();) {
        const char c = output[i];
        if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
            size_t end = i + 2;
            while (end < output.size() && output[end] >= '0' && output[end] <= '9') {
                ++end;
            }
            if (end == output.size()) {
                ADD_FAILURE() << "an escape sequence cut short at byte " << i;
                break;
            }
            const std::string digits = output.substr(i + 2, end - i - 2);
            const size_t n = digits.empty() ? 1 : std::stoul(digits);
            switch (output[end]) {
                case 'A':
                    row = n > row ? 0 : row - n;
                    break;
                case 'B':
                    row += n;
                    break;
                case 'J':
                    rows.resize(row + 1);
                    rows[row].clear();
                    break;
                case 'K':
                    at(row).clear();
                    break;
                default:
                    ADD_FAILURE() << "an unexpected escape sequence: "
                                  << output.substr(i, end - i + 1);
            }
            i = end + 1;
        } else if (c == '\r') {
            ++i;
        } else if (c == '\n') {
            ++row;
            at(row);
            ++i;
            screens.push_back(rows);
        } else {
            const size_t end = output.find_first_of("\x1b\r\n", i);
            at(row) += output.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? output.size() : end;
        }
    }
    screens.push_back(rows);
    return screens;
}

std::string runSim(const std::string& arguments) {
    const std::string command =
        std::string(PULSEMETER_SIM) + " --headless --virtual-time " + arguments + " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

// Where the statistics window's title line is on a screen; -1 when it is not there.
int titleRow(const Screen& screen) {
    for (size_t i = 0; i < screen.size(); ++i) {
        if (screen[i] == "[統計]") {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The figures' lines, in the window's order: a label, a value and its unit (the values
// in a column of their own, as in the window).
const char* const figurePatterns[] = {
    R"(ゲート数 n +\d+)",
    R"(測定時間 +\d+\.\d+ s)",
    R"(平均周波数 +1234[5-6]\.\d+ Hz)",
    R"(平均周期 +8[01]\.\d+ μs)",
    R"(標準偏差 +\d\.\d+ Hz +\d+\.\d+ ppm)",
    R"(最小 +1234[5-6]\.\d+ Hz)",
    R"(最大 +1234[5-6]\.\d+ Hz)",
    R"(ピークピーク +\d\.\d+ Hz)",
    R"(アラン偏差 σ\(τ0\) +\d\.\d+e-\d+  \(\d\.\d+e-\d+ \.\. \d\.\d+e-\d+\))",
    R"(分周値 +10000 +τ0 = 0\.8\d+ s)",
    R"(ギャップ数 +0)",
    R"(時間軸補正 +なし \(0 ppm\))",
};

// What the chart draws: none of it belongs in the terminal.
const char* const chartTexts[] = {"トレンド", "ヒストグラム", "周波数 [Hz]", "度数",
                                  "σy(τ)",    "τ [s]",        "時間 [s]",    "クリックまたは",
                                  "表示切替", "データなし"};

// 12345.678 Hz drifting 30 ppm a minute: gates of 10000 periods, 0.81 s, from about 2 s.
const std::string input = "--frequency 12345.678 --drift 30 ";

TEST(StatisticsReadout, TheOpenWindowsFiguresFollowTheReadout) {
    const std::vector<Screen> screens = screensOf(runSim(input + "--key 6:s --run-for 30"));
    ASSERT_FALSE(screens.empty());
    bool seenBefore = false;  // a whole readout before the window opened
    int whole = 0;            // screens with every figure
    long lastGates = -1;
    std::vector<long> gatesSeen;
    for (const Screen& screen : screens) {
        for (const std::string& line : screen) {
            for (const char* text : chartTexts) {
                EXPECT_EQ(line.find(text), std::string::npos) << "a chart's text: " << line;
            }
        }
        const int title = titleRow(screen);
        if (title < 0) {
            seenBefore = seenBefore || (screen.size() >= 5 && whole == 0);
            continue;
        }
        EXPECT_TRUE(seenBefore) << "the window's lines came before the readout";
        // The main window's readout stays above, as without the window.
        ASSERT_GE(title, 5);
        EXPECT_EQ(screen[0].rfind("ｶｳﾝﾄ値 ", 0), 0u) << screen[0];
        EXPECT_EQ(screen[1].rfind("分周値 ", 0), 0u) << screen[1];
        if (screen.size() < static_cast<size_t>(title) + 1 + std::size(figurePatterns)) {
            continue;  // a screen caught while it is written
        }
        bool all = true;
        for (size_t k = 0; k < std::size(figurePatterns); ++k) {
            all = all && std::regex_match(screen[title + 1 + k],
                                          std::regex(std::string(" *") + figurePatterns[k]));
        }
        if (!all) {
            continue;
        }
        ++whole;
        const std::string& gatesLine = screen[title + 1];
        const long gates = std::stol(gatesLine.substr(gatesLine.find(" n ") + 3));
        EXPECT_GE(gates, lastGates) << "the gates counted went back";
        if (gates != lastGates) {
            gatesSeen.push_back(gates);
        }
        lastGates = gates;
    }
    EXPECT_TRUE(seenBefore);
    const Screen* longest = &screens.front();
    for (const Screen& screen : screens) {
        longest = screen.size() > longest->size() ? &screen : longest;
    }
    std::string shown;
    for (const std::string& line : *longest) {
        shown += "\n  " + line;
    }
    ASSERT_GT(whole, 0) << "no screen showed every figure; the longest:" << shown;
    // Open from 6 s to 30 s: a new set of figures at (nearly) every gate of 0.81 s.
    EXPECT_GE(gatesSeen.size(), 20u);
    EXPECT_GE(lastGates, 30);
}

TEST(StatisticsReadout, ClosingTheWindowTakesItsFiguresAway) {
    const std::vector<Screen> screens =
        screensOf(runSim(input + "--key 6:s --key 12:s --run-for 16"));
    ASSERT_FALSE(screens.empty());
    size_t lastOpen = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
        if (titleRow(screens[i]) >= 0) {
            lastOpen = i;
        }
    }
    ASSERT_GT(lastOpen, 0u) << "the window never showed";
    // After it closed the readout is drawn again, alone, and goes on so.
    ASSERT_LT(lastOpen + 5, screens.size()) << "nothing after the window closed";
    const Screen& last = screens.back();
    EXPECT_EQ(titleRow(last), -1);
    size_t shown = 0;
    for (const std::string& line : last) {
        shown += line.empty() ? 0 : 1;
    }
    EXPECT_EQ(shown, 5u) << "the readout's five lines and nothing else";
    for (const std::string& line : last) {
        for (const char* pattern : figurePatterns) {
            EXPECT_FALSE(std::regex_match(line, std::regex(pattern))) << line;
        }
    }
    EXPECT_EQ(last.at(0).rfind("ｶｳﾝﾄ値 ", 0), 0u);
}

}  // namespace
