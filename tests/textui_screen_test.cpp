/*
 * Tests how text memory reaches a real terminal. Codepage 437 bytes are turned into Unicode, and
 * standard output is pointed at a pseudo-terminal of a chosen size whose bytes a reader thread
 * collects. Each terminal test calls enterTextScreen, an optional restoreScreenRect and
 * leaveTextScreen, then searches the escape sequences it received. These checks cover the
 * alternate-screen switch, the cursor moves for each row, the ANSI colours for attributes,
 * clipping to the terminal size, and the rule that nothing is drawn while the text screen is not
 * entered.
 */
#include "pc/text_screen.h"

#include "pc/bios_video.h"
#include "textui/windows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(Cp437, FrameCharactersBecomeUnicodeBoxDrawing) {
    struct Case {
        uint8_t code;
        char16_t unicode;
    };
    // Covers the frame characters, plain ASCII, a letter from the upper half, a control code shown
    // as a symbol, and 0xFF, which maps to the no-break space.
    for (const Case& c : {Case{218, u'┌'}, Case{191, u'┐'}, Case{192, u'└'}, Case{217, u'┘'},
                          Case{196, u'─'}, Case{179, u'│'}, Case{'A', u'A'}, Case{' ', u' '},
                          Case{0xE1, u'ß'}, Case{0x01, u'☺'}, Case{0xFF, u'\u00A0'}}) {
        EXPECT_EQ(cp437ToUnicode(c.code), c.unicode) << int(c.code);
    }
}

// Standard output on a pseudo-terminal of the given size; everything written
// to it is collected until the terminal is closed.
class TerminalOutput {
public:
    // The window size is set on the master side before standard output is switched, so the code
    // under test sees rows by columns when it asks for the terminal size.
    TerminalOutput(int rows, int columns) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master_);
        unlockpt(master_);
        const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ioctl(master_, TIOCSWINSZ, &size);
        // Anything still buffered in stdout is flushed first, so it goes to the old output and not
        // into the captured text.
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        dup2(slave, STDOUT_FILENO);
        close(slave);
        // A separate thread keeps reading the master side so that large redraws cannot fill the
        // pseudo-terminal and block the writer. The loop ends once read stops returning data after
        // the slave side is closed.
        reader_ = std::thread([this] {
            char buffer[4096];
            ssize_t count;
            while ((count = read(master_, buffer, sizeof buffer)) > 0) {
                output_.append(buffer, static_cast<std::size_t>(count));
            }
        });
    }
    ~TerminalOutput() { finish(); }
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;

    // Gives standard output back and returns what the terminal received.
    const std::string& finish() {
        // saved_ is set to -1 after the first call, so a second call (including the one from the
        // destructor) only returns the collected text.
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO); // the last slave reference goes: the reader sees the end
            close(saved_);
            saved_ = -1;
            reader_.join();
            close(master_);
        }
        return output_;
    }

private:
    int master_ = -1;
    int saved_ = -1;
    std::thread reader_;
    std::string output_;
};

class TextScreenOnATerminal : public ::testing::Test {
protected:
    void SetUp() override {
        // The BIOS row count minus one is set to 24, giving a 25-row screen, and every cell is a
        // blank in attribute 0x07.
        biosDataArea[biosRowsMinusOneOffset] = 24;
        initTextScreen();
        uint8_t* memory = textVideoMemory(colourTextSegment);
        for (int i = 0; i < textMemoryBytes; i += 2) {
            memory[i] = ' ';
            memory[i + 1] = 0x07;
        }
    }
};

TEST_F(TextScreenOnATerminal, DrawsOnTheAlternateScreenInColourAndGivesTheScreenBack) {
    TerminalOutput terminal(30, 100);
    enterTextScreen();
    // Three cells as character and attribute pairs, written to row 3 columns 10 to 12: the frame
    // corner and line in 0x1E, then a corner in 0x4F.
    const uint8_t frame[] = {218, 0x1E, 196, 0x1E, 191, 0x4F};
    restoreScreenRect(10, 3, 12, 3, frame);
    leaveTextScreen();
    const std::string out = terminal.finish();

    EXPECT_EQ(out.find("\x1b[?1049h"), 0u) << "the alternate screen comes first";
    EXPECT_NE(out.find("\x1b[3;1H"), std::string::npos) << "row 3 redrawn";
    // Attribute 0x1E becomes bright yellow on blue (93;44), and 0x4F becomes bright white on red
    // (97;41), sent before the Unicode frame characters.
    EXPECT_NE(out.find("\x1b[93;44m┌─"), std::string::npos) << "yellow on blue frame";
    EXPECT_NE(out.find("\x1b[97;41m┐"), std::string::npos) << "bright white on red";
    // The terminal has 30 rows, but only the screen's 25 rows are drawn.
    EXPECT_NE(out.find("\x1b[25;1H"), std::string::npos) << "all 25 rows drawn";
    EXPECT_EQ(out.find("\x1b[26;1H"), std::string::npos) << "no row past the screen";
    const std::string giveBack = "\x1b[?1049l";
    ASSERT_GE(out.size(), giveBack.size());
    EXPECT_EQ(out.substr(out.size() - giveBack.size()), giveBack);
}

// On a 10-row, 40-column terminal, drawing stops at row 10 and at 40 columns.
TEST_F(TextScreenOnATerminal, DrawsNoMoreThanASmallTerminalHolds) {
    TerminalOutput terminal(10, 40);
    enterTextScreen();
    leaveTextScreen();
    const std::string out = terminal.finish();
    EXPECT_NE(out.find("\x1b[10;1H"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[11;1H"), std::string::npos);
    const auto row10 = out.find("\x1b[10;1H");
    const auto rowEnd = out.find("\x1b[0m", row10);
    const std::string drawn = out.substr(row10, rowEnd - row10);
    // Row 10 is a cursor move, the colours for attribute 0x07 (37;40), exactly 40 blanks and then
    // the reset.
    EXPECT_EQ(drawn, "\x1b[10;1H\x1b[37;40m" + std::string(40, ' '));
}

// restoreScreenRect and leaveTextScreen are called without enterTextScreen, and the terminal must
// receive no bytes at all.
TEST_F(TextScreenOnATerminal, ChangesAreNotDrawnOnceTheScreenIsGiven) {
    TerminalOutput terminal(30, 100);
    const uint8_t cell[] = {'A', 0x1F};
    restoreScreenRect(1, 1, 1, 1, cell);
    leaveTextScreen();
    EXPECT_EQ(terminal.finish(), "");
}

} // namespace
