/*
 * Holds the text video memory of both adapter windows, answers the VGA status port from the
 * monotonic clock, and mirrors the shown window to the terminal. enterTextScreen switches the
 * terminal to its alternate screen and draws every row. After that, refreshTextRows and
 * textCursorMoved redraw only what callers report as changed, and only while screenUp is set.
 * leaveTextScreen and the signal path clear screenUp and give the user's screen back. When
 * standard output is not a terminal, nothing is drawn and logTextRect writes each window's inside
 * rows as plain lines instead.
 */
#include "pc/text_screen.h"

#include "pc/bios_video.h"
#include "pc/console.h"
#include "pc/ports.h"
#include "pc/terminal_charset.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Physical 0xB0000..0xBFFFF: the monochrome window at 0xB000, the colour one at 0xB800.
// Power-on content: blanks in light grey on black.
std::array<uint8_t, 2 * textMemoryBytes> videoMemory = [] {
    std::array<uint8_t, 2 * textMemoryBytes> memory{};
    for (std::size_t i = 0; i < memory.size(); i += 2) {
        memory[i] = ' ';
        memory[i + 1] = 0x07;
    }
    return memory;
}();

// Indexed by the byte: entry n is the Unicode character code page 437 shows for n, with 0x00 as a
// space and 0xFF as a no-break space so that both show as blanks.
constexpr char16_t cp437[] = u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
                             u"►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
                             u" !\"#$%&'()*+,-./"
                             u"0123456789:;<=>?"
                             u"@ABCDEFGHIJKLMNO"
                             u"PQRSTUVWXYZ[\\]^_"
                             u"`abcdefghijklmno"
                             u"pqrstuvwxyz{|}~⌂"
                             u"ÇüéâäàåçêëèïîìÄÅ"
                             u"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
                             u"áíóúñÑªº¿⌐¬½¼¡«»"
                             u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
                             u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
                             u"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
                             u"αßΓπΣσµτΦΘΩδ∞φε∩"
                             u"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
// 256 characters plus the string's terminating null; a table with a character too many or too few
// fails to compile.
static_assert(sizeof cp437 / sizeof cp437[0] == 257);

// The VGA's status register: the retrace comes 70 times a second and lasts
// about 0.9 ms, taken from the monotonic clock.
class DisplayStatus : public PortDevice {
public:
    uint8_t readPort(uint16_t) override {
        using namespace std::chrono;
        // 1'000'000 / 70 gives 14285 µs per frame. The last 900 µs of each frame count as retrace,
        // so a reading with nowUs % 14285 >= 13385 sets bit 3.
        constexpr auto frameUs = 1'000'000 / 70;
        constexpr auto retraceUs = 900;
        const auto nowUs = duration_cast<microseconds>(steady_clock::now().time_since_epoch());
        const bool inRetrace = nowUs.count() % frameUs >= frameUs - retraceUs;
        return inRetrace ? verticalRetraceBit : 0;
    }
    void writePort(uint16_t, uint8_t) override {}
};
DisplayStatus displayStatus;
// The comma expression lets the port claim run during static initialisation, before any code reads
// port 0x3DA.
const bool statusPortClaimed =
    (claimPorts(displayStatusPort, displayStatusPort, &displayStatus), true);

// Read and written by leaveTextScreenFromSignal as well, hence volatile sig_atomic_t; every draw
// is gated on it.
volatile std::sig_atomic_t screenUp = 0;
bool exitHookRegistered = false;

bool stdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

void writeAll(const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, length);
        // An interrupted write is retried. Any other error, or a write of zero bytes, ends the
        // output with the rest dropped.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return; // the terminal is gone; nothing more to show
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

// PC colour numbers (blue = 1, red = 4) against ANSI's (red = 1, blue = 4).
constexpr std::array<int, 8> ansiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// Foreground in the low nibble, bit 3 bright; background in the high nibble,
// bit 7 taken as a bright background (the VGA with blinking switched off).
void appendAttribute(std::string& out, uint8_t attribute) {
    // Example: 0x1E gives foreground ansiColour[6] + 90 = 93 and background ansiColour[1] + 40 =
    // 44, so "\x1b[93;44m", bright yellow on blue.
    const int foreground = ansiColour[attribute & 7] + (attribute & 0x08 ? 90 : 30);
    const int background = ansiColour[attribute >> 4 & 7] + (attribute & 0x80 ? 100 : 40);
    out += "\x1b[" + std::to_string(foreground) + ';' + std::to_string(background) + 'm';
}

struct TerminalSize {
    int rows = 0;
    int columns = 0;
};

TerminalSize terminalSize() {
    winsize size{};
    // When the size cannot be read, or reads as zero, the whole memory of 204 rows by 80 columns
    // is assumed, so nothing is clipped by the terminal.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
        return {textMemoryRows, textColumns};
    }
    return {size.ws_row, size.ws_col};
}

const uint8_t* shownMemory() {
    return textVideoMemory(displayAdapter == DisplayAdapter::monochrome ? monochromeTextSegment
                                                                        : colourTextSegment);
}

// Positions the terminal's cursor where the BIOS keeps it, or hides it when
// that is off the screen or off the terminal.
void appendCursor(std::string& out, const TerminalSize& terminal) {
    const int row = biosCursorRow();
    const int column = biosCursorColumn();
    const int rows = std::min(textScreenRows(), terminal.rows);
    const int columns = std::min(textColumns, terminal.columns);
    // The BIOS counts rows and columns from 0 and ANSI counts them from 1; a cursor beyond the
    // shown rows or the terminal's width is hidden rather than placed.
    if (row < rows && column < columns) {
        out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + "H\x1b[?25h";
    } else {
        out += "\x1b[?25l";
    }
}

// Rows are from 1 and are clipped to both the BIOS row count and the terminal's height; columns
// are clipped to the terminal's width. Everything is built in one string and written once.
void drawRows(int firstRow, int lastRow) {
    const TerminalSize terminal = terminalSize();
    const int columns = std::min(textColumns, terminal.columns);
    firstRow = std::max(firstRow, 1);
    lastRow = std::min({lastRow, textScreenRows(), terminal.rows});
    std::string out;
    for (int row = firstRow; row <= lastRow; ++row) {
        out += "\x1b[" + std::to_string(row) + ";1H";
        const uint8_t* cell = shownMemory() + (row - 1) * textRowBytes;
        // -1 matches no attribute byte, so the first cell of each row always emits its colours;
        // after that, only a change of attribute adds an escape.
        int attribute = -1;
        for (int column = 0; column < columns; ++column, cell += 2) {
            if (cell[1] != attribute) {
                attribute = cell[1];
                appendAttribute(out, cell[1]);
            }
            appendTerminalCharacter(out, cell[0]);
        }
        // Resets the colours so the terminal's own background does not carry the last cell's
        // colour past column 80.
        out += "\x1b[0m";
    }
    appendCursor(out, terminal);
    writeAll(out.data(), out.size());
}

} // namespace

uint8_t* textVideoMemory(uint16_t segment) {
    // The monochrome window is the first 32 KiB and the colour window the second, as 0xB0000 and
    // 0xB8000 lie in physical memory.
    switch (segment) {
    case monochromeTextSegment:
        return videoMemory.data();
    case colourTextSegment:
        return videoMemory.data() + textMemoryBytes;
    default:
        return nullptr;
    }
}

int textScreenRows() {
    // The BIOS keeps the row count minus one: 24 gives 25 rows. The result never exceeds the 204
    // rows the memory holds.
    return std::min(biosDataArea[biosRowsMinusOneOffset] + 1, textMemoryRows);
}

void enterTextScreen() {
    if (screenUp || !stdoutIsTerminal()) {
        return;
    }
    if (!exitHookRegistered) {
        // Registered at most once, so a program that exits while the screen is up gets the user's
        // screen back.
        std::atexit(leaveTextScreen);
        exitHookRegistered = true;
    }
    guardTerminalModes();
    // Flushes output buffered by stdio before the raw writes, so it lands on the user's screen and
    // not on the alternate one.
    std::fflush(stdout);
    constexpr char alternateScreen[] = "\x1b[?1049h\x1b[2J";
    writeAll(alternateScreen, sizeof alternateScreen - 1);
    // Set only after the alternate screen is in place; from here on, refreshTextRows and
    // textCursorMoved draw.
    screenUp = 1;
    holdConsoleRaw();
    drawRows(1, textScreenRows());
}

void leaveTextScreen() {
    leaveTextScreenFromSignal();
}

void leaveTextScreenFromSignal() {
    if (!screenUp) {
        return;
    }
    // Cleared first, so a later call, such as the exit hook after a signal, does nothing.
    screenUp = 0;
    restoreConsoleMode();
    constexpr char userScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
    // Resets the colours, shows the cursor, then leaves the alternate screen.
    writeAll(userScreen, sizeof userScreen - 1);
}

void refreshTextRows(int firstRow, int lastRow) {
    if (screenUp) {
        drawRows(firstRow, lastRow);
    }
}

void textCursorMoved() {
    if (!screenUp) {
        return;
    }
    std::string out;
    appendCursor(out, terminalSize());
    writeAll(out.data(), out.size());
}

void logTextRect(int left, int top, int right, int bottom) {
    if (stdoutIsTerminal()) {
        return;
    }
    // The rectangle's edges are its frame. For a frame 15,5 to 65,19 the inside is columns 16..64
    // and rows 6..18, clipped to the screen.
    const int firstColumn = std::max(left + 1, 1);
    const int lastColumn = std::min(right - 1, textColumns);
    const int firstRow = std::max(top + 1, 1);
    const int lastRow = std::min(bottom - 1, textScreenRows());
    for (int row = firstRow; row <= lastRow; ++row) {
        std::string line;
        const uint8_t* cell = shownMemory() + (row - 1) * textRowBytes + (firstColumn - 1) * 2;
        for (int column = firstColumn; column <= lastColumn; ++column, cell += 2) {
            // Control glyphs below 0x20 and 0xFF are written as plain spaces, so that they trim
            // away.
            if (cell[0] < 0x20 || cell[0] == 0xFF) {
                line += ' ';
            } else {
                appendTerminalCharacter(line, cell[0]);
            }
        }
        // A row of only blanks finds nothing and is left out; any other row is printed without its
        // leading and trailing blanks.
        const auto first = line.find_first_not_of(' ');
        if (first != std::string::npos) {
            const auto last = line.find_last_not_of(' ');
            std::printf("%s\n", line.substr(first, last - first + 1).c_str());
        }
    }
    std::fflush(stdout);
}

char16_t cp437ToUnicode(uint8_t character) {
    return cp437[character];
}
