// The BLASTER variable's parser on any value an environment can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/blaster.h"
#include "program_end.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An environment value ends at the first zero byte.
    const std::string value(reinterpret_cast<const char*>(data), size);
    setenv("BLASTER", value.c_str(), 1);
    BlasterSettings settings;
    if (!endsTheProgram([&] { settings = readBlasterSettings(); })) {
        // What the card set-up relies on for an accepted value.
        const bool usable = settings.basePort != 0 && settings.irqLine >= 2 &&
                            settings.irqLine <= 15 && settings.dma8Channel >= 1 &&
                            settings.dma8Channel <= 3 && settings.dma16Channel >= 5 &&
                            settings.dma16Channel <= 7;
        if (!usable) {
            __builtin_trap();
        }
    }
    return 0;
}
