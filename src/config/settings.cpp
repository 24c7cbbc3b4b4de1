#include "config/settings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/command_line.h"
#include "textui/notices.h"

namespace {

constexpr const char* fileName = "quorlex.ini";
constexpr int lineReadChars = 80; // a longer line is read, and treated, in pieces
constexpr size_t valueChars = 19; // the longest value a slot holds

enum Keyword {
    longitudeKey,
    latitudeKey,
    filterKey,
    lowCutKey,
    highCutKey,
    buttonStateKey,
    scrollAmountKey,
    inputGainKey,
    inputSourceKey,
    emePeriodKey,
    keywordCount
};

// Each keyword with its one trailing blank, which is part of the match.
constexpr const char* keywords[keywordCount] = {
    "Longitude ",   "Latitude ",     "Filter ",    "LowCut ",      "HighCut ",
    "ButtonState ", "ScrollAmount ", "InputGain ", "InputSource ", "EMEPeriod ",
};

// One value text per keyword, used both for reading and for writing.
char settingTexts[keywordCount][valueChars + 1];

constexpr uint8_t lineInputReg = 24;
constexpr uint8_t microphoneReg = 1;
constexpr int highestGainLevel = 31;
constexpr int gainLevelShift = 3; // the register holds the level x 8

// One line as read: its text and how many bytes its line end took on disk
// (2 for CR LF, 1 for LF alone, 0 for a piece of a longer line).
struct Line {
    char text[lineReadChars + 1];
    int endingBytes;
};

// Reads at most 80 characters, a line end counting as one as in text mode;
// a longer line is left for the next reads. False when the read has reached
// the end of the file: a last line without a line end is not used.
bool readLine(std::FILE* file, Line& line) {
    int length = 0;
    line.endingBytes = 0;
    line.text[0] = '\0';
    while (length < lineReadChars) {
        const int c = std::getc(file);
        if (c == EOF) {
            return false;
        }
        if (c == '\n') {
            line.endingBytes = 1;
            return true;
        }
        if (c == '\r') {
            const int next = std::getc(file);
            if (next == '\n') {
                line.endingBytes = 2;
                return true;
            }
            if (next == EOF) {
                return false;
            }
            std::ungetc(next, file);
        }
        line.text[length++] = static_cast<char>(c);
        line.text[length] = '\0';
    }
    return true;
}

bool beginsWithKeyword(const char* text, int key) {
    return strncasecmp(text, keywords[key], std::strlen(keywords[key])) == 0;
}

// The second blank-separated word, cut to its slot; a line without one
// leaves the text as it was.
void takeValueWord(const char* text, char* value) {
    char word[valueChars + 1];
    if (std::sscanf(text, "%*s %19s", word) == 1) {
        std::memcpy(value, word, sizeof word);
    }
}

void readSettingLines(std::FILE* file) {
    Line line;
    while (readLine(file, line)) {
        for (int key = 0; key < keywordCount; ++key) {
            if (beginsWithKeyword(line.text, key)) {
                takeValueWord(line.text, settingTexts[key]);
            }
        }
    }
}

// A decimal integer of the text, held to what a signed 16-bit setting can
// take, so that a huge number fails the range test instead of wrapping
// around into the range.
int16_t textToInt16(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT16_MAX) {
        return INT16_MAX;
    }
    if (value < INT16_MIN) {
        return INT16_MIN;
    }
    return static_cast<int16_t>(value);
}

uint8_t gainRegisterFromLevel(const char* text) {
    const long level = std::strtol(text, nullptr, 10);
    if (level > highestGainLevel) {
        return highestGainLevel << gainLevelShift;
    }
    // A negative level would otherwise wrap around to a high gain.
    if (level < 0) {
        return 0;
    }
    return static_cast<uint8_t>(level << gainLevelShift);
}

void setDefaults() {
    longitudeDeg = -9.574;
    latitudeDeg = 45.495;
    filterHz = 1000.0f;
    lowCutHz = 50;
    highCutHz = 4000;
    std::strcpy(buttonState, "101000001");
    scrollAmountHz = 200;
    inputGainReg = 176;
    inputSourceReg = lineInputReg;
    emePeriodMin = 2;
}

void convertTexts() {
    longitudeDeg = std::atof(settingTexts[longitudeKey]);
    latitudeDeg = std::atof(settingTexts[latitudeKey]);
    filterHz = static_cast<float>(std::atof(settingTexts[filterKey]));
    lowCutHz = textToInt16(settingTexts[lowCutKey]);
    highCutHz = textToInt16(settingTexts[highCutKey]);
    scrollAmountHz = textToInt16(settingTexts[scrollAmountKey]);
    // A longer ButtonState text keeps its first nine characters.
    const char* buttons = settingTexts[buttonStateKey];
    const size_t length = strnlen(buttons, sizeof buttonState - 1);
    std::memcpy(buttonState, buttons, length);
    buttonState[length] = '\0';
}

void applyRangeTests() {
    if (!(filterHz > 300.0f && filterHz < 4000.0f)) {
        filterHz = 1000.0f;
    }
    if (lowCutHz < 21 || lowCutHz > 3799) {
        lowCutHz = 50;
    }
    if (highCutHz < 51 || highCutHz > 3999) {
        highCutHz = 4000;
    }
    if (scrollAmountHz < 100 || scrollAmountHz > 2000) {
        scrollAmountHz = 200;
    }
    if (emePeriodMin < 0 || emePeriodMin > 10) {
        emePeriodMin = 2;
    }
    // The pass band must stay at least 50 Hz wide.
    if (highCutHz - 50 < lowCutHz) {
        lowCutHz = 50;
        highCutHz = 4000;
    }
}

void setButtonFlags() {
    int16_t* const flags[] = {&estimBlackman, &smoothOn, &scaleLog,  &denoiserOn,  &bandPassOn,
                              &cwPeakOn,      &trackOn,  &markersOn, &contrastHigh};
    constexpr size_t buttonCount = sizeof flags / sizeof flags[0];
    // A shorter text leaves the buttons after its end off.
    const size_t length = strnlen(buttonState, buttonCount);
    for (size_t k = 0; k < buttonCount; ++k) {
        *flags[k] = (k < length && buttonState[k] == '1') ? 1 : 0;
    }
}

void formatTexts() {
    std::snprintf(settingTexts[longitudeKey], valueChars + 1, "%8.3f", longitudeDeg);
    std::snprintf(settingTexts[latitudeKey], valueChars + 1, "%8.3f", latitudeDeg);
    std::snprintf(settingTexts[filterKey], valueChars + 1, "%-d", static_cast<int>(filterHz));
    std::snprintf(settingTexts[lowCutKey], valueChars + 1, "%-d", lowCutHz);
    std::snprintf(settingTexts[highCutKey], valueChars + 1, "%-d", highCutHz);
    std::snprintf(settingTexts[buttonStateKey], valueChars + 1, "%-s", buttonState);
    std::snprintf(settingTexts[scrollAmountKey], valueChars + 1, "%-d", scrollAmountHz);
    std::snprintf(settingTexts[inputGainKey], valueChars + 1, "%-d",
                  inputGainReg >> gainLevelShift);
    if (inputSourceReg == microphoneReg) {
        std::strcpy(settingTexts[inputSourceKey], "Mic");
    } else if (inputSourceReg == lineInputReg) {
        std::strcpy(settingTexts[inputSourceKey], "Line");
    }
    std::snprintf(settingTexts[emePeriodKey], valueChars + 1, "%-d", emePeriodMin);
}

// The file keeps its DOS form: every line written ends in CR LF.
std::string newFileText() {
    std::string text = " ------------- Initialization file for QUORLEX ----------------\r\n"
                       "  Rows not beginning with a keyword will be treated as comments\r\n"
                       " --------------------------------------------------------------\r\n\r\n"
                       "   The Longitude value must be negative East of Greenwich.\r\n"
                       "   The Latitude  value must be negative South of the Equator\r\n\r\n"
                       "                   Put here your callsign\r\n\r\n";
    for (int key = 0; key < keywordCount; ++key) {
        char line[48];
        std::snprintf(line, sizeof line, "%-15.15s%15.15s\r\n", keywords[key], settingTexts[key]);
        text += line;
    }
    return text;
}

// Rewrites every keyword line of text with its new value in a field that
// keeps the line's length, measured with the line's own line end, so that
// the comment lines around it stay where they are.
void rewriteKeywordLines(std::string& text) {
    static constexpr char endings[3][3] = {"", "\n", "\r\n"};
    std::string original = text;
    std::FILE* lines = fmemopen(original.data(), original.size(), "rb");
    if (lines == nullptr) {
        return; // an empty file has no lines to rewrite
    }
    Line line;
    for (;;) {
        const long lineStart = std::ftell(lines);
        if (!readLine(lines, line)) {
            break;
        }
        const long lineEnd = std::ftell(lines);
        for (int key = 0; key < keywordCount; ++key) {
            if (!beginsWithKeyword(line.text, key)) {
                continue;
            }
            const int keywordLength = static_cast<int>(std::strlen(keywords[key]));
            const int width =
                static_cast<int>(lineEnd - lineStart) - keywordLength - line.endingBytes;
            char rewritten[2 * lineReadChars];
            const int length =
                std::snprintf(rewritten, sizeof rewritten, "%s%*.*s%s", keywords[key], width, width,
                              settingTexts[key], endings[line.endingBytes]);
            // Exactly the line's length: the keyword, width characters, the line end.
            text.replace(static_cast<size_t>(lineStart), static_cast<size_t>(length), rewritten);
        }
    }
    std::fclose(lines);
}

enum class OldFile { read, missing, unusable };

// The file's whole text and status. A file that cannot be read, or is not a
// regular file (a folder of that name), is unusable: it must not be taken
// for the settings, nor replaced.
OldFile readWholeFile(const char* name, std::string& text, struct stat& status) {
    const int handle = open(name, O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        return errno == ENOENT ? OldFile::missing : OldFile::unusable;
    }
    bool ok = fstat(handle, &status) == 0 && S_ISREG(status.st_mode);
    char buffer[4096];
    while (ok) {
        const ssize_t count = read(handle, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        ok = count >= 0;
        if (count <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(count));
    }
    close(handle);
    return ok ? OldFile::read : OldFile::unusable;
}

bool writeAll(int handle, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = write(handle, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

// Replaces the file at path by one holding text, or leaves it untouched:
// the text goes to a new file in the same folder, which is flushed to the
// disk and only then renamed over the old one. A new file gets the mode
// the umask allows; one that replaces an old file keeps the old one's.
bool replaceFile(const std::string& path, const std::string& text, const struct stat* old) {
    const std::string temporary = path + "." + std::to_string(getpid()) + ".new";
    unlink(temporary.c_str()); // a leftover of an earlier run killed half-way
    const int handle = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (handle < 0) {
        return false;
    }
    bool ok = writeAll(handle, text);
    ok = ok && (old == nullptr || fchmod(handle, old->st_mode & 07777) == 0);
    ok = ok && fsync(handle) == 0;
    ok = close(handle) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder's next flush; ask for it now.
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int folderHandle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderHandle >= 0) {
        fsync(folderHandle);
        close(folderHandle);
    }
    return true;
}

// The file that quorlex.ini names: a symbolic link stays a link, and the
// file it points to is replaced.
std::string settingsPath() {
    char* resolved = realpath(fileName, nullptr);
    if (resolved == nullptr) {
        return fileName;
    }
    std::string path = resolved;
    std::free(resolved);
    return path;
}

} // namespace

void setContrastParameters() {
    if (contrastHigh) {
        contrastGain = rateIndex == 2 ? 0.15f : 0.2f;
        contrastExponent = 0.8f;
    } else {
        contrastGain = 0.05f;
        contrastExponent = 0.5f;
    }
}

namespace {

void finishSettings() {
    applyRangeTests();
    setButtonFlags();
    setContrastParameters();
    tzset();
}

} // namespace

void readSettings() {
    std::memset(settingTexts, 0, sizeof settingTexts);
    struct stat status {};
    if (stat(fileName, &status) == 0 && !S_ISREG(status.st_mode)) {
        // Neither missing nor an older version's: leave it alone.
        std::printf("\nQUORLEX.INI is not a file (a folder?) and cannot be used: "
                    "the default settings are used instead.\n");
        std::fflush(stdout);
        setDefaults();
        finishSettings();
        return;
    }
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) {
        setDefaults();
        showNotFoundNotice();
    } else {
        skipWelcome = 1;
        // Marks a file without an EMEPeriod line: an older version's.
        settingTexts[emePeriodKey][0] = '*';
        readSettingLines(file);
        std::fclose(file);
        convertTexts();
        if (settingTexts[emePeriodKey][0] == '*') {
            showOldVersionNotice();
            inputGainReg = 176;
            inputSourceReg = lineInputReg;
            emePeriodMin = 1;
            std::remove(fileName);
        } else {
            inputGainReg = gainRegisterFromLevel(settingTexts[inputGainKey]);
            const char source = settingTexts[inputSourceKey][0];
            inputSourceReg = (source == 'M' || source == 'm') ? microphoneReg : lineInputReg;
            emePeriodMin = textToInt16(settingTexts[emePeriodKey]);
        }
    }
    finishSettings();
}

void writeSettings() {
    formatTexts();
    const std::string path = settingsPath();
    std::string text;
    struct stat old {};
    bool ok = false; // an unusable file stays as it is
    switch (readWholeFile(path.c_str(), text, old)) {
    case OldFile::read:
        rewriteKeywordLines(text);
        ok = replaceFile(path, text, &old);
        break;
    case OldFile::missing:
        ok = replaceFile(path, newFileText(), nullptr);
        break;
    case OldFile::unusable:
        break;
    }
    if (!ok) {
        std::puts("\nUnable to write to QUORLEX.INI");
    }
}
