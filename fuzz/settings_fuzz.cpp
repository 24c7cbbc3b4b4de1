// The settings reader on a quorlex.ini of arbitrary text: comments, missing
// and repeated keywords, overlong lines, any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen("quorlex.ini", "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::abort();
    }
    readSettings();
    // The button texts stay a terminated string the writer can print.
    if (strnlen(buttonState, sizeof buttonState) >= sizeof buttonState) {
        __builtin_trap();
    }
    std::remove("quorlex.ini");
    return 0;
}
