// The text-window library under a sequence of calls decoded from the input,
// on a screen of a few rows: creation with any corners, showing, hiding,
// destroying, attributes, text at any row and column, frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "pc/bios_video.h"
#include "textui/windows.h"

namespace {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    // Small numbers around the screen's edges, negative ones included.
    int16_t coordinate() { return static_cast<int16_t>(static_cast<int8_t>(next()) % 90); }
    // Slot numbers from -1 to 51: the 50 slots and beyond both ends.
    int16_t slot() { return static_cast<int16_t>(next() % 53 - 1); }
    std::string text() {
        std::string text;
        for (int length = next() % 48; length > 0 && !empty(); --length) {
            const char c = static_cast<char>(next());
            text += c == '\0' ? ' ' : c;
        }
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes bytes(data, size);
    biosDataArea[biosRowsMinusOneOffset] = static_cast<uint8_t>(bytes.next() % 12); // 1-12 rows
    initTextScreen();
    while (!bytes.empty()) {
        const uint8_t operation = bytes.next() % 9;
        const int16_t w = bytes.slot();
        switch (operation) {
        case 0: {
            const int16_t left = bytes.coordinate();
            const int16_t top = bytes.coordinate();
            const int16_t right = bytes.coordinate();
            createWindow(w, left, top, right, bytes.coordinate());
            break;
        }
        case 1:
            showWindow(w);
            break;
        case 2:
            hideWindow(w);
            break;
        case 3:
            destroyWindow(w);
            break;
        case 4:
            setWindowAttribute(w, static_cast<uint16_t>(bytes.next() | bytes.next() << 8));
            break;
        case 5:
            fillWindowAttribute(w, static_cast<uint16_t>(bytes.next() | bytes.next() << 8));
            break;
        case 6:
        case 7: {
            const int16_t row = bytes.coordinate();
            const int16_t column = bytes.coordinate();
            const std::string text = bytes.text();
            (operation == 6 ? putWindowText : updateWindowText)(w, row, column, text.c_str());
            break;
        }
        default:
            drawWindowFrame(w);
            break;
        }
    }
    for (int16_t w = 0; w < windowSlots; ++w) {
        destroyWindow(w);
    }
    return 0;
}
