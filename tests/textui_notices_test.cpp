/*
 * Tests the notice screens by running each one on a thread through lookWhileWaiting, copying text
 * memory while the notice waits in the Enter box, and checking that copy for the frame, the
 * centred lines, the prompt and the parked cursor. After Enter, each test checks that the screen,
 * slot 1 and the cursor are back as they were. The fixture sets the BIOS row count and fills all
 * text memory with '.' on attribute 0x07, so any cell a notice leaves behind or draws outside its
 * window shows up. The last test runs a notice with standard input already at its end and checks
 * the plain text it writes to standard output.
 */
#include "textui/notices.h"

#include "pc/bios_video.h"
#include "pc/text_screen.h"
#include "textui/windows.h"
#include "textui_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Cell {
    uint8_t character;
    uint8_t attribute;
};

using Screen = std::vector<uint8_t>;

// Copies all of text memory, not just the visible rows, so the copy can be compared whole against
// a later one.
Screen currentScreen() {
    const uint8_t* memory = textVideoMemory(colourTextSegment);
    return {memory, memory + textMemoryBytes};
}
// Rows and columns count from 1, and each cell is a character byte followed by an attribute byte.
// For example, row 2 column 3 sits at textRowBytes + 4.
Cell cellOf(const Screen& screen, int row, int column) {
    const std::size_t at = (row - 1) * textRowBytes + (column - 1) * 2;
    return {screen[at], screen[at + 1]};
}
std::string textOf(const Screen& screen, int row, int column, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
        text += static_cast<char>(cellOf(screen, row, column + i).character);
    }
    return text;
}

// One expected notice line: the screen row, the text centred on it, and the attribute of its first
// character.
struct Line {
    int screenRow;
    std::string text;
    uint8_t attribute;
};

// Notices are 51 cells wide from column 15: a centred text of length L starts
// at window column (50 - L) / 2 + 2.
int centredColumn(const std::string& text) {
    // Worked example: "QUORLEX 2.21" has 12 characters, so (50 - 12) / 2 = 19 and the text starts
    // at screen column 15 + 19 + 1 = 35, which is window column 21.
    return 15 + (50 - static_cast<int>(text.size())) / 2 + 1;
}

// Besides the text, each line must start in the expected attribute and have a blank just before
// it. This catches text that is shifted by one column or that runs into a neighbouring string.
void expectLines(const Screen& screen, const std::vector<Line>& lines) {
    for (const Line& line : lines) {
        const int column = centredColumn(line.text);
        EXPECT_EQ(textOf(screen, line.screenRow, column, static_cast<int>(line.text.size())),
                  line.text)
            << "row " << line.screenRow;
        EXPECT_EQ(cellOf(screen, line.screenRow, column).attribute, line.attribute) << line.text;
        EXPECT_EQ(cellOf(screen, line.screenRow, column - 1).character, ' ') << line.text;
    }
}

// The four corners sit at columns 15 and 65, from row 5 down to the given bottom row, with the
// frame in 0x1E. The '.' checks just outside the window show that nothing was drawn beyond the
// frame.
void expectFrame(const Screen& screen, int bottom) {
    EXPECT_EQ(cellOf(screen, 5, 15).character, 218);
    EXPECT_EQ(cellOf(screen, 5, 65).character, 191);
    EXPECT_EQ(cellOf(screen, bottom, 15).character, 192);
    EXPECT_EQ(cellOf(screen, bottom, 65).character, 217);
    EXPECT_EQ(cellOf(screen, 5, 15).attribute, 0x1E);
    EXPECT_EQ(cellOf(screen, bottom, 40).attribute, 0x1E);
    EXPECT_EQ(cellOf(screen, bottom + 1, 15).character, '.') << "below the window";
    EXPECT_EQ(cellOf(screen, 10, 66).character, '.') << "right of the window";
}

// The screen state is global, so the 25-row screen is set up before each test and again after it;
// a test that switches to 50 rows cannot leak that into the next test.
class Notices : public ::testing::Test {
protected:
    void SetUp() override { useScreenRows(25); }
    void TearDown() override { useScreenRows(25); }
    static void useScreenRows(int rows) {
        biosDataArea[biosRowsMinusOneOffset] = static_cast<uint8_t>(rows - 1);
        initTextScreen();
        uint8_t* memory = textVideoMemory(colourTextSegment);
        for (int i = 0; i < textMemoryBytes; i += 2) {
            memory[i] = '.';
            memory[i + 1] = 0x07;
        }
    }
};

// One settings notice to check: the function that shows it, the screen row of its bottom frame
// line, and its expected lines.
struct SettingsNotice {
    const char* name;
    void (*show)();
    int bottom;
    std::vector<Line> lines;
};

const std::vector<SettingsNotice>& settingsNotices() {
    static const std::vector<SettingsNotice> notices = {
        {"not found",
         showNotFoundNotice,
         19,
         {{6, "QUORLEX 2.21", 0x1E},
          {8, "The QUORLEX.INI file was not found in", 0x1F},
          {9, "the current directory. Default values", 0x1F},
          {10, "have been used for the station longitude", 0x1F},
          {11, "and latitude, and the file will be", 0x1F},
          {12, "generated with these values. Please update", 0x1F},
          {13, "them before next run.", 0x1F}}},
        {"old version",
         showOldVersionNotice,
         16,
         {{6, "QUORLEX 2.21", 0x1E},
          {8, "The QUORLEX.INI file found in the", 0x1F},
          {9, "current directory was of a previous", 0x1F},
          {10, "version of QUORLEX. It has been deleted", 0x1F},
          {11, "and a new one has been generated.", 0x1F},
          {12, "Please check it for correctness.", 0x1F}}},
    };
    return notices;
}

// With 25 rows the Enter box takes rows 20 to 24, below both notice windows (whose bottoms are 19
// and 16). That is why the prompt is looked for on row 22 at column 29.
TEST_F(Notices, SettingsNoticesShowTheirTextAboveTheEnterBoxThenVanish) {
    for (const SettingsNotice& notice : settingsNotices()) {
        SCOPED_TRACE(notice.name);
        BiosRegisters cursor;
        cursor.ax = 0x0200;
        // BIOS video function AH=2 places the cursor at DH=row 3, DL=column 4, so the test can
        // check that the notice puts it back there.
        cursor.dx = 3 << 8 | 4;
        biosVideoService(cursor);
        const Screen before = currentScreen();
        Screen seen;
        int cursorRowWhileShown = 0;
        // show runs on its own thread and blocks in its key wait. The lambda captures the screen
        // and cursor row at that moment.
        lookWhileWaiting(notice.show, [&] {
            seen = currentScreen();
            cursorRowWhileShown = biosCursorRow();
        });
        ASSERT_FALSE(seen.empty());
        expectFrame(seen, notice.bottom);
        expectLines(seen, notice.lines);
        EXPECT_EQ(textOf(seen, 22, 29, 23), "Press ENTER to continue");
        // While the notice is up, the cursor is parked at row 85, off the screen.
        EXPECT_EQ(cursorRowWhileShown, 85);

        // After Enter, the screen must match the copy taken before the notice, and the window slot
        // must be released.
        EXPECT_EQ(currentScreen(), before);
        EXPECT_EQ(textWindows[1].saveUnder, nullptr) << "slot 1 is free again";
        EXPECT_EQ(biosCursorRow(), 3);
        EXPECT_EQ(biosCursorColumn(), 4);
    }
}

TEST_F(Notices, WelcomeCountsDownToZeroWithTheClockAndLeavesTheCursorHidden) {
    // With 25 rows the Enter box would start at row 20 and cover the countdown on row 21 inside
    // this 22-row window.
    useScreenRows(50); // the Enter box then stays clear of the countdown line
    Screen seen;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double> countdown{};
    lookWhileWaiting(showWelcome, [&] {
        countdown = std::chrono::steady_clock::now() - start;
        seen = currentScreen();
    });
    ASSERT_FALSE(seen.empty());
    expectFrame(seen, 22);
    expectLines(seen, {{6, "QUORLEX 2.21", 0x1E},
                       {8, "Welcome to Quorlex. If you reached this", 0x1F},
                       {9, "far, probably your computer has the", 0x1F},
                       {10, "right configuration to run it.", 0x1F},
                       {12, "There is NO online help, sorry...", 0x1F},
                       {13, "You must resort to peruse the README file.", 0x1F},
                       {15, "This message will not appear again,", 0x1F},
                       {16, "unless you delete the .ini file.", 0x1F}});
    // The credit line, row 19, in yellow.
    const std::string credit = textOf(seen, 19, 16, 49);
    // Only the position and attribute of the QUORLEX part of the credit line are checked, not the
    // rest of its text.
    EXPECT_NE(credit.find("QUORLEX"), std::string::npos) << credit;
    EXPECT_EQ(cellOf(seen, 19, static_cast<int>(16 + credit.find("QUORLEX"))).attribute, 0x1E);
    // The countdown: white label, the last digit in yellow at screen column 35.
    EXPECT_EQ(textOf(seen, 21, 16, 20), "Seconds to start : 0");
    EXPECT_EQ(cellOf(seen, 21, 16).attribute, 0x1F);
    EXPECT_EQ(cellOf(seen, 21, 35).attribute, 0x1E);
    EXPECT_EQ(cellOf(seen, 21, 36).character, ' ');
    EXPECT_EQ(textOf(seen, 47, 29, 23), "Press ENTER to continue");
    // Five changes of the clock's second: between four and five seconds.
    EXPECT_GE(countdown.count(), 3.9);
    // The upper bound leaves room for a slow machine while still catching a countdown that never
    // ends.
    EXPECT_LT(countdown.count(), 7.0);

    EXPECT_EQ(textWindows[1].saveUnder, nullptr);
    // Unlike the settings notices, the welcome leaves the cursor parked at row 85 after Enter.
    EXPECT_EQ(biosCursorRow(), 85);
}

TEST_F(Notices, WithoutATerminalEachNoticeIsWrittenOnceAsPlainText) {
    // Standard input becomes a pipe whose write end is already closed, so it is not a terminal and
    // every key read ends at once.
    KeyPipe keys;
    keys.closeKeys();
    testing::internal::CaptureStdout();
    showNotFoundNotice();
    // Each line comes once, as plain text without frames or colours, followed by the prompt line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "QUORLEX 2.21\n"
                                                      "The QUORLEX.INI file was not found in\n"
                                                      "the current directory. Default values\n"
                                                      "have been used for the station longitude\n"
                                                      "and latitude, and the file will be\n"
                                                      "generated with these values. Please update\n"
                                                      "them before next run.\n"
                                                      "Press ENTER to continue\n");
}

} // namespace
