// quorlex-gen: writes mono PCM WAV test signals for the tests and the demo.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "signals.h"
#include "wav/wav_format.h"

namespace {

// Exit status of every usage error, through failUsage; a file that cannot be written gives
// exitWriteFailed and success gives 0.
constexpr int exitUsage = 2;
constexpr int exitWriteFailed = 1;

// Printed by -h or --help, which then exits with status 0 at once; arguments are handled in order,
// so a bad option before it still ends in a usage error.
const char* const helpText =
    "Usage: quorlex-gen [options] FILE\n"
    "Writes a mono PCM WAV file with a test signal: a steady tone, a sweep, or Morse CW,\n"
    "optionally in white Gaussian noise. The same options always give the same file.\n"
    "\n"
    "Signal (the last one given counts; default --tone 1000):\n"
    "  --tone HZ          steady tone\n"
    "  --sweep F1:F2      linear sweep from F1 Hz at the first sample to F2 Hz at the last\n"
    "  --cw HZ            Morse CW on a HZ tone, keyed with --text at --wpm\n"
    "\n"
    "Options:\n"
    "  --rate HZ          sample rate, written to the header as given (default 8192)\n"
    "  --bits 8|16        bits per sample (default 16)\n"
    "  --seconds S        length in seconds (default 5)\n"
    "  --samples N        length in samples (instead of --seconds)\n"
    "  --amplitude A      peak of the signal as a fraction of full scale, 0..1 (default 0.3)\n"
    "  --snr DB           add white noise: signal power (a tone of the amplitude, while keyed)\n"
    "                     over noise power in the whole band 0..rate/2, in dB; no noise if absent\n"
    "  --text TEXT        CW text: letters, digits, / ? . , = and blanks; repeated after a\n"
    "                     word space (default \"CQ CQ DE QUORLEX\")\n"
    "  --wpm N            CW speed in words per minute, PARIS timing (default 20)\n"
    "  --seed N           seed of the noise (default 1)\n"
    "  -h, --help         this text\n"
    "\n"
    "Samples beyond full scale are clipped, with a warning on the error output.\n"
    "Examples:\n"
    "  quorlex-gen --cw 700 --wpm 18 --snr 0 --seconds 20 cw.wav\n"
    "  quorlex-gen --sweep 200:3800 --rate 16384 --bits 8 sweep.wav\n";

// Chooses the generator makeSignal calls; --tone, --sweep and --cw each set it, so the last of
// them wins, while the other specs keep their values.
enum class SignalKind { tone, sweep, cw };

// Defaults match the help text; applyOption overwrites fields in argument order, so a repeated
// option keeps its last value.
struct Options {
    SignalKind kind = SignalKind::tone;
    ToneSpec tone{1000.0};
    SweepSpec sweep{200.0, 3800.0};
    CwSpec cw{700.0, "CQ CQ DE QUORLEX", 20.0};
    uint32_t rateHz = 8192;
    int bits = 16;
    double seconds = 5.0;
    // -1 means no --samples, and sampleCountOf then uses seconds × rateHz; --seconds puts it back
    // to -1, so whichever of the two comes later decides the length.
    long long samples = -1; // set by --samples
    double amplitude = 0.3;
    // A separate flag because any finite snrDb, negative ones included, is a valid request;
    // without --snr no noise is added.
    bool noisy = false;
    double snrDb = 0.0;
    uint64_t seed = 1;
    std::string outputPath;
};

// Never returns, so callers can use a parsed value right after the check that calls it.
[[noreturn]] void failUsage(const std::string& problem) {
    std::fprintf(stderr, "quorlex-gen: %s\nTry 'quorlex-gen --help'.\n", problem.c_str());
    std::exit(exitUsage);
}

double parseNumber(const std::string& option, const std::string& text) {
    const std::optional<double> value = finiteNumber(text);
    if (!value) {
        failUsage(option + " needs a number, not '" + text + "'");
    }
    return *value;
}

// Refuses anything wholeNumber does not accept; each option does its own range check afterwards.
unsigned long long parseWhole(const std::string& option, const std::string& text) {
    const std::optional<unsigned long long> value = wholeNumber(text);
    if (!value) {
        failUsage(option + " needs a whole number, not '" + text + "'");
    }
    return *value;
}

// For values where zero or less means nothing: frequencies, seconds, amplitude and words per
// minute.
double parsePositive(const std::string& option, const std::string& text) {
    const double value = parseNumber(option, text);
    if (value <= 0.0) {
        failUsage(option + " must be above 0");
    }
    return value;
}

void applyOption(Options& options, const std::string& name, const std::string& value) {
    if (name == "--tone") {
        options.kind = SignalKind::tone;
        options.tone.frequencyHz = parsePositive(name, value);
    } else if (name == "--sweep") {
        // The value is split at the first colon and both halves must be above 0; F2 below F1 is
        // accepted and gives a falling sweep.
        const size_t colon = value.find(':');
        if (colon == std::string::npos) {
            failUsage("--sweep needs F1:F2");
        }
        options.kind = SignalKind::sweep;
        options.sweep = {parsePositive(name, value.substr(0, colon)),
                         parsePositive(name, value.substr(colon + 1))};
    } else if (name == "--cw") {
        options.kind = SignalKind::cw;
        options.cw.frequencyHz = parsePositive(name, value);
    } else if (name == "--rate") {
        const unsigned long long rate = parseWhole(name, value);
        // Any whole rate from 1 up to the 32-bit limit is taken, since it goes into the header as
        // given.
        if (rate == 0 || rate > UINT32_MAX) {
            failUsage("--rate must be 1 to 4294967295");
        }
        options.rateHz = static_cast<uint32_t>(rate);
    } else if (name == "--bits") {
        options.bits = static_cast<int>(parseWhole(name, value));
        if (options.bits != 8 && options.bits != 16) {
            failUsage("--bits must be 8 or 16");
        }
    } else if (name == "--seconds") {
        options.seconds = parsePositive(name, value);
        options.samples = -1;
    } else if (name == "--samples") {
        // No upper limit here: sampleCountOf refuses lengths the header cannot hold, and 0 gives a
        // header with no data.
        options.samples = static_cast<long long>(parseWhole(name, value));
    } else if (name == "--amplitude") {
        options.amplitude = parsePositive(name, value);
        if (options.amplitude > 1.0) {
            failUsage("--amplitude must be at most 1");
        }
    } else if (name == "--snr") {
        options.noisy = true;
        options.snrDb = parseNumber(name, value);
    } else if (name == "--text") {
        // Not checked here; makeSignal turns a false from makeCw into the usage error.
        options.cw.text = value;
    } else if (name == "--wpm") {
        options.cw.wordsPerMinute = parsePositive(name, value);
    } else if (name == "--seed") {
        options.seed = parseWhole(name, value);
    } else {
        // Also reached by '--' alone, which takes the next argument as its value.
        failUsage("unknown option " + name);
    }
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fputs(helpText, stdout);
            std::exit(0);
        }
        // Anything not starting with '--', a single-dash word included, is the output path, and a
        // second one is refused.
        if (argument.rfind("--", 0) != 0) {
            if (!options.outputPath.empty()) {
                failUsage("only one output file, please");
            }
            options.outputPath = argument;
            continue;
        }
        // Both --name=value and --name value work; the second form consumes the next argument even
        // when it starts with '--'.
        const size_t equals = argument.find('=');
        if (equals != std::string::npos) {
            applyOption(options, argument.substr(0, equals), argument.substr(equals + 1));
        } else if (i + 1 < argc) {
            applyOption(options, argument, argv[++i]);
        } else {
            failUsage(argument + " needs a value");
        }
    }
    if (options.outputPath.empty()) {
        failUsage("no output file given");
    }
    return options;
}

size_t sampleCountOf(const Options& options) {
    // The defaults give 5 × 8192 = 40960 samples; a fractional seconds × rate is rounded to the
    // nearest sample after the size check.
    const double count = options.samples >= 0 ? static_cast<double>(options.samples)
                                              : options.seconds * options.rateHz;
    // The check is made in double before any memory is taken: at 16 bits at most (4294967295 − 36)
    // / 2 samples fit.
    const int bytesPerSample = options.bits / 8;
    // The header's data size is 32 bits.
    if (count * bytesPerSample > static_cast<double>(UINT32_MAX - 36)) {
        failUsage("the file would be too long for a WAV header");
    }
    return static_cast<size_t>(std::llround(count));
}

// Noise goes on after the clean signal, scaled by the amplitude option rather than by the samples
// made, so each kind gets the same noise for the same seed.
std::vector<double> makeSignal(const Options& options, size_t count) {
    std::vector<double> samples;
    switch (options.kind) {
    case SignalKind::tone:
        samples = makeTone(options.tone, options.amplitude, options.rateHz, count);
        break;
    case SignalKind::sweep:
        samples = makeSweep(options.sweep, options.amplitude, options.rateHz, count);
        break;
    case SignalKind::cw:
        // makeCw fails only on text without Morse code, so this is a usage error, not a write
        // failure.
        if (!makeCw(options.cw, options.amplitude, options.rateHz, count, samples)) {
            failUsage("--text needs letters, digits or / ? . , = (and blanks)");
        }
        break;
    }
    if (options.noisy) {
        addNoise(samples, options.amplitude, options.snrDb, options.seed);
    }
    return samples;
}

// Unsigned bytes around 128 for 8 bits, signed little-endian words for 16.
std::vector<uint8_t> quantise(const std::vector<double>& samples, int bits, size_t& clipped) {
    // The negative side reaches one step further than fullScale (−128 or −32768), which the clip
    // test allows; at 16 bits 0.3 gives lround(9830.1) = 9830, while 1.2 gives 39320 and is
    // clipped to 32767 and counted.
    const long fullScale = bits == 8 ? 127 : 32767;
    std::vector<uint8_t> bytes;
    bytes.reserve(samples.size() * static_cast<size_t>(bits / 8));
    clipped = 0;
    for (const double sample : samples) {
        long value = std::lround(sample * static_cast<double>(fullScale));
        if (value > fullScale || value < -fullScale - 1) {
            ++clipped;
            value = value > fullScale ? fullScale : -fullScale - 1;
        }
        if (bits == 8) {
            // At 8 bits 0.3 gives 38 and the byte 166; −1.0 gives −127 and the byte 1.
            bytes.push_back(static_cast<uint8_t>(value + 128));
        } else {
            // Low byte first; the masks keep the two's-complement bytes of a negative value, so −1
            // is written as 0xFF, 0xFF.
            bytes.push_back(static_cast<uint8_t>(value & 0xFF));
            bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
        }
    }
    return bytes;
}

bool writeWavFile(const std::string& path, uint32_t rateHz, int bits,
                  const std::vector<uint8_t>& data) {
    // Filled before the file is opened, with the data size in bytes that sampleCountOf has kept
    // within 32 bits.
    uint8_t header[wavHeaderBytes];
    fillMonoPcmHeader(header, rateHz, static_cast<uint16_t>(bits),
                      static_cast<uint32_t>(data.size()));
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // The data is written only after the whole header was; fclose runs in every case, and its
    // failure, where buffered data can be lost, fails the write too.
    const bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
                         std::fwrite(data.data(), 1, data.size(), file) == data.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    const size_t count = sampleCountOf(options);
    size_t clipped = 0;
    // Clipping is only warned about; the file is still written.
    const std::vector<uint8_t> data = quantise(makeSignal(options, count), options.bits, clipped);
    if (clipped > 0) {
        std::fprintf(stderr, "quorlex-gen: warning: %zu of %zu samples clipped at full scale\n",
                     clipped, count);
    }
    if (!writeWavFile(options.outputPath, options.rateHz, options.bits, data)) {
        // Reports the reason errno holds after the failed open, write or close.
        std::fprintf(stderr, "quorlex-gen: cannot write %s: %s\n", options.outputPath.c_str(),
                     std::strerror(errno));
        return exitWriteFailed;
    }
    return 0;
}
