#include "grx/png_file.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "grx/internal.h"

namespace {

// Fast deflate: a 1024 x 768 screen compresses in a few milliseconds, so the
// F12 key does not hold up the main loop. Run-length matching only: the large
// uniform areas still pack well, and a noisy waterfall packs as small as with
// the full match search, in less than half the time.
constexpr int compressionLevel = 1;
constexpr int compressionStrategy = Z_RLE;

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

struct PngErrorTrap {
    std::jmp_buf jump;
    char message[160] = "";
};

void onPngError(png_structp png, png_const_charp message) {
    auto* trap = static_cast<PngErrorTrap*>(png_get_error_ptr(png));
    std::snprintf(trap->message, sizeof trap->message, "%s", message);
    std::longjmp(trap->jump, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp: nothing with a destructor may live in
// this function's frame between setjmp and the end.
bool encode(FILE* file, int width, int height, const uint8_t* pixels, const png_color* colours,
            PngErrorTrap& trap) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &trap, onPngError, onPngWarning);
    if (png == nullptr) {
        std::snprintf(trap.message, sizeof trap.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(trap.jump) != 0) {
        if (info == nullptr) {
            std::snprintf(trap.message, sizeof trap.message, "out of memory");
        }
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, compressionLevel);
    png_set_compression_strategy(png, compressionStrategy);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, pixels + static_cast<size_t>(y) * width);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Puts the finished temporary file at path: exclusive through link(), which
// fails when path exists, otherwise through rename(), which replaces it.
PngWriteResult moveIntoPlace(const std::string& temporary, const std::string& path,
                             bool exclusive) {
    PngWriteResult result;
    if (exclusive) {
        if (link(temporary.c_str(), path.c_str()) != 0) {
            result.fileExists = errno == EEXIST;
            result.error = systemError(path, errno);
            unlink(temporary.c_str());
            return result;
        }
        unlink(temporary.c_str());
    } else if (rename(temporary.c_str(), path.c_str()) != 0) {
        result.error = systemError(path, errno);
        unlink(temporary.c_str());
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace

PngWriteResult writeIndexedPng(const std::string& path, int width, int height,
                               const uint8_t* pixels, const GrxRgb* palette, bool exclusive) {
    PngWriteResult result;
    if (width <= 0 || height <= 0) {
        result.error = "an empty picture cannot be written";
        return result;
    }
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i] = {static_cast<png_byte>(palette[i].r), static_cast<png_byte>(palette[i].g),
                      static_cast<png_byte>(palette[i].b)};
    }

    std::string temporary = path + ".XXXXXX";
    const int handle = mkostemp(temporary.data(), O_CLOEXEC);
    if (handle < 0) {
        result.error = systemError(path, errno);
        return result;
    }
    // mkostemp makes the file private; the picture gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(handle, 0666 & ~mask);
    FILE* file = fdopen(handle, "wb");
    if (file == nullptr) {
        result.error = systemError(path, errno);
        close(handle);
        unlink(temporary.c_str());
        return result;
    }
    PngErrorTrap trap;
    const bool encoded = encode(file, width, height, pixels, colours, trap);
    // A full disk often shows only when the last buffer goes out.
    const bool flushed = encoded && std::fflush(file) == 0 && fsync(handle) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!encoded || !flushed || !closed) {
        result.error = !encoded ? path + ": " + trap.message : systemError(path, flushError);
        unlink(temporary.c_str());
        return result;
    }
    return moveIntoPlace(temporary, path, exclusive);
}

PngWriteResult grxSaveFramebufferPng(const std::string& path, bool exclusive) {
    if (grxFrame.empty()) {
        PngWriteResult result;
        result.error = "no picture on the screen";
        return result;
    }
    return writeIndexedPng(path, grxWidth, grxHeight, grxFrame.data(), grxPalette, exclusive);
}
