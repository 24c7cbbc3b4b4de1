// The whole program in a window: QUORLEX runs under its own Xvfb server on a
// CW-in-noise WAV file (SDL's disk audio driver standing in for the sound
// device), and is read back through screenshots and driven with xdotool.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/files.h"
#include "e2e/support/png_read.h"
#include "e2e/support/process.h"
#include "e2e/support/xdisplay.h"

namespace {

using namespace std::chrono_literals;
using testx::Rgb;

// Palette entries as the screen shows them: each 6-bit value v becomes 4v + 3.
constexpr Rgb shown(int r, int g, int b) {
    return {4 * r + 3, 4 * g + 3, 4 * b + 3};
}
constexpr Rgb background = shown(0, 10, 22);
constexpr Rgb yellow = shown(63, 63, 0);
constexpr Rgb buttonOn = shown(63, 0, 4);
constexpr Rgb buttonOff = shown(0, 42, 0);
constexpr Rgb white = shown(63, 63, 63);

// 1024 x 768: maxX 1023, binCount 697.
constexpr int maxX = 1023;
constexpr int binCount = 697;
constexpr int firstColumnX = 100;
constexpr int levelMeterRightX = 111;

// Button k (0..8): x 933..1003, y 45 + 60k .. 80 + 60k. A point inside it
// that no label covers, and one for clicking.
int buttonTop(int k) {
    return 45 + 60 * k;
}
Rgb buttonFill(const testx::Image& image, int k) {
    return image.at(maxX - 22, buttonTop(k) + 2);
}

// The demo signal: CW at 700 Hz at 24576 Hz, six waterfall columns a second,
// 6 Hz per row, the lowest row (bin 0 at 200 Hz) at y = binCount + 40.
constexpr int rateHz = 24576;
constexpr double cwHz = 700.0;
constexpr double rowHz = rateHz / 4096.0;
int rowOf(double hz) {
    return binCount + 40 - static_cast<int>((hz - 200.0) / rowHz);
}

int brightness(const Rgb& c) {
    return c.r + c.g + c.b;
}

class QuorlexWindow : public testing::Test {
protected:
    void SetUp() override {
        display = std::make_unique<testx::VirtualDisplay>();
        ASSERT_TRUE(display->ok()) << "Xvfb could not be started";
        makeCwFile();
        testfiles::writeFile(dir / "capture.raw", ""); // the receiver is silent
    }

    // Starts QUORLEX on the CW file with a settings file of buttonState
    // (none when empty) and waits for its window.
    void start(const std::string& buttonState = "101000001",
               const std::vector<std::string>& arguments = {"cw.wav"}) {
        if (!buttonState.empty()) {
            testfiles::writeFile(dir / "quorlex.ini", settingsFile(buttonState));
        }
        testprocess::ProgramRun run = testx::quorlexOnDisplay(*display, dir.path(), arguments);
        run.environment["SDL_AUDIODRIVER"] = "disk";
        run.environment["SDL_DISKAUDIOFILE"] = (dir / "playback.raw").string();
        run.environment["SDL_DISKAUDIOFILEIN"] = (dir / "capture.raw").string();
        program = std::make_unique<testprocess::RunningProgram>(run);

        const auto id = testx::findWindow(*display, "QUORLEX", 30s);
        ASSERT_TRUE(id.has_value()) << "no QUORLEX window";
        window = *id;
    }

    // CW in noise from quorlex-gen, written into the test's folder.
    void makeCwFile(const std::string& name = "cw.wav", int toneHz = 700, int fileRateHz = rateHz,
                    int seconds = 120) {
        testprocess::ProgramRun gen;
        gen.binary = QUORLEX_GEN_BINARY;
        gen.arguments = {"--cw",
                         std::to_string(toneHz),
                         "--wpm",
                         "18",
                         "--snr",
                         "10",
                         "--rate",
                         std::to_string(fileRateHz),
                         "--seconds",
                         std::to_string(seconds),
                         (dir / name).string()};
        const testprocess::ProgramResult result = testprocess::runProgram(gen);
        ASSERT_EQ(result.exitCode, 0) << testprocess::describe(result);
    }

    static std::string settingsFile(const std::string& buttonState) {
        const std::vector<std::pair<std::string, std::string>> lines = {
            {"Longitude", "-9.574"}, {"Latitude", "45.495"}, {"Filter", "700"},
            {"LowCut", "300"},       {"HighCut", "1200"},    {"ButtonState", buttonState},
            {"ScrollAmount", "200"}, {"InputGain", "22"},    {"InputSource", "Line"},
            {"EMEPeriod", "2"}};
        std::string text;
        for (const auto& [key, value] : lines) {
            char line[64];
            std::snprintf(line, sizeof line, "%-15.15s%15.15s\r\n", (key + " ").c_str(),
                          value.c_str());
            text += line;
        }
        return text;
    }

    // Takes screenshots until one is the whole screen and condition holds, for
    // at most timeLimit (the window may still be mapping); returns the last.
    testx::Image waitForScreen(const std::function<bool(const testx::Image&)>& condition,
                               std::chrono::milliseconds timeLimit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeLimit;
        std::optional<testx::Image> image;
        for (;;) {
            image = testx::captureWindow(*display, window, dir.path());
            const bool whole = image && image->width == maxX + 1 && image->height == 768;
            if ((whole && condition(*image)) || std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            std::this_thread::sleep_for(200ms);
        }
        if (!image || image->width != maxX + 1 || image->height != 768) {
            ADD_FAILURE() << "no screenshot of the whole screen";
            // A blank picture of the right size, so that the checks fail without a crash.
            testx::Image blank;
            blank.width = maxX + 1;
            blank.height = 768;
            blank.rgb.assign(static_cast<size_t>(blank.width) * blank.height * 3, 0);
            return blank;
        }
        return *image;
    }

    // Painted waterfall columns, counted from the left of the waterfall.
    static int paintedColumns(const testx::Image& image) {
        int columns = 0;
        while (firstColumnX + columns < maxX - 100 &&
               image.at(firstColumnX + columns, rowOf(1500.0)) != background) {
            ++columns;
        }
        return columns;
    }

    // Right of the level meter (x 101..111), the brightest pixel near hz
    // outshines the typical noise at 1500..2500 Hz in most columns (CW has
    // its gaps).
    static void expectTraceAt(const testx::Image& image, double hz) {
        const int columns = paintedColumns(image);
        int traceColumns = 0;
        int examined = 0;
        for (int x = levelMeterRightX + 1; x < firstColumnX + columns - 1; ++x) {
            int trace = 0;
            for (int y = rowOf(hz + 30); y <= rowOf(hz - 30); ++y) {
                trace = std::max(trace, brightness(image.at(x, y)));
            }
            std::vector<int> noise;
            for (int y = rowOf(2500.0); y <= rowOf(1500.0); ++y) {
                noise.push_back(brightness(image.at(x, y)));
            }
            std::nth_element(noise.begin(), noise.begin() + noise.size() / 2, noise.end());
            traceColumns += trace > noise[noise.size() / 2] + 150;
            ++examined;
        }
        EXPECT_GE(examined, 10);
        EXPECT_GE(traceColumns, examined / 2) << "of " << examined << " columns near " << hz;
    }

    void pressKeys(const std::vector<std::string>& keys) {
        std::vector<std::string> command = {"xdotool", "key", "--delay", "100"};
        command.insert(command.end(), keys.begin(), keys.end());
        ASSERT_EQ(testx::runX(*display, command), 0);
    }

    testfiles::TempDir dir;
    std::unique_ptr<testx::VirtualDisplay> display;
    std::unique_ptr<testprocess::RunningProgram> program;
    std::string window;
};

TEST_F(QuorlexWindow, ShowsFrameButtonsAndTheCwTrace) {
    start();
    const testx::Image image =
        waitForScreen([](const testx::Image& i) { return paintedColumns(i) >= 24; });
    EXPECT_GE(paintedColumns(image), 24);
    EXPECT_EQ(image.at(5, 30), background);
    // The waterfall frame's corners.
    EXPECT_EQ(image.at(99, 39), yellow);
    EXPECT_EQ(image.at(maxX - 100, binCount + 41), yellow);
    // Buttons from ButtonState 101000001, each outlined in white.
    const char* state = "101000001";
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(buttonFill(image, k), state[k] == '1' ? buttonOn : buttonOff) << "button " << k;
        EXPECT_EQ(image.at(maxX - 90, buttonTop(k) + 10), white) << "button " << k;
    }
    expectTraceAt(image, cwHz);
}

// A file named by its absolute path after the '/f' switch: an 8192 Hz file
// plays three times as fast, so its 300 Hz tone shows at 900 Hz.
TEST_F(QuorlexWindow, AnAbsolutePathPlaysAndTheSlashSwitchStillActs) {
    makeCwFile("slow.wav", 300, 8192, 60);
    start("101000001", {"/f", (dir / "slow").string()});
    const testx::Image image =
        waitForScreen([](const testx::Image& i) { return paintedColumns(i) >= 24; });
    expectTraceAt(image, 900.0);
}

// The next column to paint: the first of the green head lines (the current
// one two columns ahead, and the two before it still unpainted); -1 when none is seen.
int headLineX(const testx::Image& image) {
    for (int x = firstColumnX; x <= maxX - 98; ++x) {
        if (image.at(x, 100) == buttonOff && image.at(x, 400) == buttonOff) {
            return x;
        }
    }
    return -1;
}

std::optional<std::filesystem::path> findScreenshot(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 12 && name.rfind("qx", 0) == 0 && name.ends_with(".png")) {
            return entry.path();
        }
    }
    return std::nullopt;
}

// F12 while the waterfall runs: the PNG is the framebuffer. Parts of the screen
// change with every frame or faster (bars, level meter, the two text rows,
// the time axis, the columns painted between the two window captures); all
// the rest must match the window pixel for pixel, and nowhere may the pointer show.
TEST_F(QuorlexWindow, F12SavesTheWindowsPicture) {
    start();
    constexpr int pointerX = 500, pointerY = 300;
    ASSERT_EQ(testx::runX(*display, {"xdotool", "mousemove", "--window", window,
                                     std::to_string(pointerX), std::to_string(pointerY)}),
              0);
    const testx::Image before =
        waitForScreen([](const testx::Image& i) { return paintedColumns(i) >= 12; });
    pressKeys({"F12"});
    std::optional<std::filesystem::path> saved;
    for (int wait = 0; wait < 100 && !saved; ++wait) {
        std::this_thread::sleep_for(100ms);
        saved = findScreenshot(dir.path());
    }
    ASSERT_TRUE(saved.has_value()) << "no qxDDHHMM.png after F12";
    // The status row tells the name on green.
    const testx::Image after =
        waitForScreen([](const testx::Image& i) { return i.at(364, 24) == buttonOff; }, 5s);
    EXPECT_EQ(after.at(364, 24), buttonOff);

    const auto picture = testpng::readPng(saved->string());
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, maxX + 1);
    ASSERT_EQ(picture->height, 768);

    const int headBefore = headLineX(before);
    const int headAfter = headLineX(after);
    ASSERT_GT(headBefore, 0);
    ASSERT_GE(headAfter, headBefore);
    const auto animated = [&](int x, int y) {
        return x <= levelMeterRightX || y <= 38 || y >= binCount + 37 ||
               (x >= headBefore - 3 && x <= headAfter + 3);
    };
    // The pointer: a white cross, row and column 7 of 16 x 16, hot spot (7, 7).
    const auto onPointer = [&](int x, int y) {
        return (y == pointerY && x >= pointerX - 7 && x <= pointerX + 8) ||
               (x == pointerX && y >= pointerY - 7 && y <= pointerY + 8);
    };
    int compared = 0;
    int mismatches = 0;
    int crossInWindow = 0;
    int crossInPicture = 0;
    for (int y = 0; y < 768; ++y) {
        for (int x = 0; x <= maxX; ++x) {
            const testpng::Picture::Rgb p = picture->at(x, y);
            const Rgb saw{p.r, p.g, p.b};
            if (onPointer(x, y)) {
                crossInWindow += after.at(x, y) == white ? 1 : 0;
                crossInPicture += saw == white ? 1 : 0;
                continue;
            }
            if (animated(x, y)) {
                continue;
            }
            ++compared;
            mismatches += (saw == before.at(x, y) || saw == after.at(x, y)) ? 0 : 1;
        }
    }
    EXPECT_GT(compared, 600000);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(crossInWindow, 31);
    EXPECT_LT(crossInPicture, 10);
}

TEST_F(QuorlexWindow, KeysToggleButtons) {
    start();
    waitForScreen([](const testx::Image& i) { return buttonFill(i, 0) == buttonOn; });
    pressKeys({"s", "e"}); // SMOOTH on; ESTIM. off, which also sets SCALE to LIN
    const testx::Image image =
        waitForScreen([](const testx::Image& i) { return buttonFill(i, 1) == buttonOn; }, 10s);
    EXPECT_EQ(buttonFill(image, 0), buttonOff);
    EXPECT_EQ(buttonFill(image, 1), buttonOn);
    EXPECT_EQ(buttonFill(image, 2), buttonOff);
}

TEST_F(QuorlexWindow, PageUpRelabelsTheScale) {
    start();
    // The lowest scale label, "0.2" kHz at (60, N + 32), four characters wide.
    auto label = [](const testx::Image& i) {
        std::vector<Rgb> pixels;
        for (int y = binCount + 32; y < binCount + 46; ++y) {
            for (int x = 60; x < 92; ++x) {
                pixels.push_back(i.at(x, y));
            }
        }
        return pixels;
    };
    const testx::Image before =
        waitForScreen([](const testx::Image& i) { return paintedColumns(i) >= 2; });
    pressKeys({"Prior"});
    const testx::Image after =
        waitForScreen([&](const testx::Image& i) { return label(i) != label(before); }, 10s);
    EXPECT_NE(label(after), label(before));
    // A scale-change mark in yellow where the waterfall stood.
    bool markSeen = false;
    for (int x = firstColumnX; x < maxX - 100 && !markSeen; ++x) {
        markSeen = after.at(x, 300) == yellow && after.at(x, 600) == yellow;
    }
    EXPECT_TRUE(markSeen);
}

TEST_F(QuorlexWindow, ClickOnAButtonTogglesIt) {
    start();
    // Clicks count from 300 ms after the start on: wait for a few columns first.
    waitForScreen([](const testx::Image& i) { return paintedColumns(i) >= 3; });
    const int k = 3; // DENOISER
    ASSERT_EQ(testx::runX(*display,
                          {"xdotool", "mousemove", "--window", window, std::to_string(maxX - 55),
                           std::to_string(buttonTop(k) + 17), "click", "1"}),
              0);
    const testx::Image image =
        waitForScreen([&](const testx::Image& i) { return buttonFill(i, k) == buttonOn; }, 10s);
    EXPECT_EQ(buttonFill(image, k), buttonOn);
}

TEST_F(QuorlexWindow, EscapeEndsWithCodeZeroAndKeepsTheButtons) {
    start();
    waitForScreen([](const testx::Image& i) { return buttonFill(i, 0) == buttonOn; });
    pressKeys({"d", "m"}); // DENOISER and MARKERS on
    waitForScreen([](const testx::Image& i) { return buttonFill(i, 7) == buttonOn; }, 10s);
    pressKeys({"Escape"});
    const testprocess::ProgramResult result = program->wait(20s);
    EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
    const std::string settings = testfiles::readFile(dir / "quorlex.ini");
    EXPECT_NE(settings.find("ButtonState          101100011\r\n"), std::string::npos) << settings;
}

// The first run in a folder: the settings notice goes by on its own (no
// keyboard), the card is the input, and the normal end leaves the defaults file.
TEST_F(QuorlexWindow, AFirstRunLeavesTheDefaultsFile) {
    start("", {"-q"});
    waitForScreen([](const testx::Image& i) { return buttonFill(i, 0) == buttonOn; });
    pressKeys({"Escape"});
    const testprocess::ProgramResult result = program->wait(20s);
    EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
    EXPECT_EQ(result.standardOutput.rfind("QUORLEX 2.21\nThe QUORLEX.INI file was not found in", 0),
              0u)
        << testprocess::describe(result);
    const std::string settings = testfiles::readFile(dir / "quorlex.ini");
    EXPECT_EQ(settings.rfind(" ------------- Initialization file for QUORLEX", 0), 0u);
    EXPECT_NE(settings.find("\r\nLowCut                      50\r\n"), std::string::npos);
    EXPECT_NE(settings.find("\r\nButtonState          101000001\r\n"), std::string::npos);
    size_t lineEnds = 0;
    for (size_t at = settings.find('\n'); at != std::string::npos;
         at = settings.find('\n', at + 1)) {
        EXPECT_EQ(settings[at - 1], '\r') << at;
        ++lineEnds;
    }
    EXPECT_EQ(lineEnds, 19u); // 9 of the header, 10 settings
}

} // namespace
