// quorlex-render: a whole WAV recording's waterfall as one PNG picture,
// computed with the program's own spectrum analysis, column colouring and palette.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "column_workers.h"
#include "common/number_text.h"
#include "config/command_line.h"
#include "config/settings.h"
#include "display/geometry.h"
#include "dsp/spectrum.h"
#include "fftw_transform/fftw_transform.h"
#include "frame/pipeline.h"
#include "grx/png_file.h"
#include "picture.h"
#include "vector_log/vector_log.h"
#include "wav_frames.h"

namespace {

// Exit statuses as listed at the end of the help text.
constexpr int exitUsage = 1;
constexpr int exitBadInput = 2;
constexpr int exitWriteFailed = 3;

constexpr int maxRows = 1024;           // the analysis fills at most this many bins
constexpr int screenRows = 697;         // the program's 1024 x 768 screen
constexpr float screenStartHz = 200.0f; // where the program's scale starts
// Highest bin of a frame; chooseBand never lets a band end above it.
constexpr int nyquistBin = frameSamples / 2;

// Printed by -h or --help, which exits with status 0 at once.
const char* const helpText =
    "Usage: quorlex-render [options] INPUT.wav OUTPUT.png\n"
    "Draws the waterfall of a whole WAV recording as one PNG picture, with the same\n"
    "spectrum analysis, colours and switches as QUORLEX's screen. As on the screen,\n"
    "time runs from left to right (one column per spectrum frame of 4096 samples) and\n"
    "frequency upwards; a frequency scale in kHz is on the left, the time since the\n"
    "start of the file below.\n"
    "\n"
    "Input: mono WAV, 8 or 16 bits, 5000 to 48000 Hz, as QUORLEX plays it.\n"
    "\n"
    "Options:\n"
    "  --from HZ              lowest frequency shown (default 200, as on the screen)\n"
    "  --to HZ                highest frequency shown (default: 697 rows, as on the\n"
    "                         1024 x 768 screen); at most 1024 rows of rate/4096 Hz and\n"
    "                         at most half the sample rate\n"
    "  --width N              at most N waterfall columns: when the file has more frames,\n"
    "                         neighbouring frames are averaged into one column (default:\n"
    "                         one column per frame, at most 8128)\n"
    "  --estim fft|blackman   ESTIM.: plain FFT or BLACKM. estimate (default blackman)\n"
    "  --scale lin|log        SCALE (default log)\n"
    "  --smooth off|on        SMOOTH: average over nine frames (default off)\n"
    "  --contrast low|high    CONTRAST (default high)\n"
    "  --exact                the program's own arithmetic (extended-precision\n"
    "                         transform, BLACKM. through three transforms, one log10\n"
    "                         at a time): the columns then equal the screen's to the\n"
    "                         last bit (default: FFTW in single precision, BLACKM. in\n"
    "                         one transform, vector log10, over ten times faster; a\n"
    "                         pixel differs by at most one colour step, and rarely)\n"
    "  -h, --help             this text\n"
    "\n"
    "The picture is the waterfall plus 64 pixels of width (scale and frame) and 45 of\n"
    "height (title, frame and time axis). A progress bar shows on the terminal.\n"
    "Exit codes: 0 done, 1 bad options, 2 input file unusable, 3 picture not written.\n"
    "Example:\n"
    "  quorlex-render --from 300 --to 1200 --width 1600 qx130412.wav night.png\n";

// Defaults give the screen's settings and band; parseOptions fills the two paths from the plain
// arguments.
struct Options {
    std::string inputPath;
    std::string outputPath;
    // fromGiven and toGiven tell chooseBand which ends to fill from the screen layout; toHz stays
    // 0 until --to.
    bool fromGiven = false;
    bool toGiven = false;
    double fromHz = screenStartHz;
    double toHz = 0.0;
    // main cuts this further to the file's frame count.
    long widthLimit = pictureMaxColumns;
    bool blackman = true;
    bool logScale = true;
    bool smooth = false;
    bool contrastHigh = true;
    // Set by the bare --exact switch; false makes setUpAnalysis install FFTW, the closed-form
    // estimate and the vector log.
    bool exact = false;
};

[[noreturn]] void failUsage(const std::string& problem) {
    std::fprintf(stderr, "quorlex-render: %s\nTry 'quorlex-render --help'.\n", problem.c_str());
    std::exit(exitUsage);
}

// Zero is accepted, negative and non-finite values are not; limits that need the sample rate wait
// for chooseBand.
double parseHz(const std::string& option, const std::string& text) {
    const std::optional<double> value = finiteNumber(text);
    if (!value || *value < 0.0) {
        failUsage(option + " needs a frequency in Hz, not '" + text + "'");
    }
    return *value;
}

// Accepts 1 to pictureMaxColumns, which is also the default.
long parseWidth(const std::string& text) {
    const std::optional<unsigned long long> value = wholeNumber(text);
    if (!value || *value < 1 || *value > static_cast<unsigned long long>(pictureMaxColumns)) {
        failUsage("--width needs a whole number from 1 to " + std::to_string(pictureMaxColumns) +
                  ", not '" + text + "'");
    }
    return static_cast<long>(*value);
}

// Exact words only: on gives true, off false, anything else is a usage error naming both.
bool parseChoice(const std::string& option, const std::string& text, const char* off,
                 const char* on) {
    if (text == on) {
        return true;
    }
    if (text != off) {
        failUsage(option + " is " + off + " or " + on + ", not '" + text + "'");
    }
    return false;
}

void applyOption(Options& options, const std::string& name, const std::string& value) {
    if (name == "--from") {
        options.fromHz = parseHz(name, value);
        options.fromGiven = true;
    } else if (name == "--to") {
        options.toHz = parseHz(name, value);
        options.toGiven = true;
    } else if (name == "--width") {
        options.widthLimit = parseWidth(value);
    } else if (name == "--estim") {
        options.blackman = parseChoice(name, value, "fft", "blackman");
    } else if (name == "--scale") {
        options.logScale = parseChoice(name, value, "lin", "log");
    } else if (name == "--smooth") {
        options.smooth = parseChoice(name, value, "off", "on");
    } else if (name == "--contrast") {
        options.contrastHigh = parseChoice(name, value, "low", "high");
    } else {
        failUsage("unknown option " + name);
    }
}

Options parseOptions(int argc, char** argv) {
    Options options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fputs(helpText, stdout);
            std::exit(0);
        }
        // --exact takes no value, so it is matched before the generic handling, which would
        // consume the next argument.
        if (argument == "--exact") {
            options.exact = true;
            continue;
        }
        // Arguments not starting with '--', and '--' itself, are files in order: the first is the
        // input, the second the output.
        if (argument.rfind("--", 0) != 0 || argument.size() == 2) {
            files.push_back(argument);
            continue;
        }
        const size_t equals = argument.find('=');
        if (equals != std::string::npos) {
            applyOption(options, argument.substr(0, equals), argument.substr(equals + 1));
        } else if (i + 1 < argc) {
            applyOption(options, argument, argv[++i]);
        } else {
            failUsage(argument + " needs a value");
        }
    }
    if (files.size() != 2) {
        failUsage("give one input WAV file and one output PNG file");
    }
    options.inputPath = files[0];
    options.outputPath = files[1];
    // The picture replaces an existing output file: never the recording itself.
    std::error_code error;
    // The error_code form returns false without throwing when a path does not exist, so a new
    // output name passes; only two names for one existing file are refused.
    if (std::filesystem::equivalent(options.inputPath, options.outputPath, error)) {
        failUsage("the output file is the input file; give the picture another name");
    }
    return options;
}

// The band the options ask for, as the bins of the analysis: bottom row bin
// and row count. Missing ends follow the screen: 697 rows from 200 Hz.
void chooseBand(Options& options, float rowHz, int& firstBin, int& rows) {
    // At 8192 Hz with the 4096-sample frames of the help text: rowHz 2, nyquistBin 2048, nyquistHz
    // 4096; toHz is 0 without --to, so this check then passes.
    const double nyquistHz = nyquistBin * static_cast<double>(rowHz);
    if (options.toHz > nyquistHz) {
        failUsage("--to must be at most half the sample rate, " +
                  std::to_string(std::lround(nyquistHz)) + " Hz");
    }
    if (options.fromGiven && options.toGiven && options.fromHz >= options.toHz) {
        failUsage("--from must be below --to");
    }
    int lastBin = 0;
    if (options.toGiven) {
        // The top rounds up and the bottom down, so both given ends fall inside the band: --from
        // 300 --to 1200 at 2 Hz per row gives bins 150 to 600, 451 rows; --to 1200 alone gives
        // lastBin 600 and firstBin max(0, 600 − 696) = 0.
        lastBin = std::min(nyquistBin, static_cast<int>(std::ceil(options.toHz / rowHz)));
        firstBin = options.fromGiven ? static_cast<int>(options.fromHz / rowHz)
                                     : std::max(0, lastBin - (screenRows - 1));
    } else {
        firstBin = static_cast<int>(options.fromHz / rowHz);
        // Only this branch needs the check: with --to given, --from lies below --to, which is at
        // most half the rate.
        if (firstBin >= nyquistBin) {
            failUsage("--from must be below half the sample rate, " +
                      std::to_string(std::lround(nyquistHz)) + " Hz");
        }
        // Defaults at 2 Hz per row: firstBin 100, lastBin 796, 697 rows.
        lastBin = std::min(nyquistBin, firstBin + screenRows - 1);
    }
    rows = lastBin - firstBin + 1;
    // --from 0 --to 4096 at 8192 Hz would span 2049 rows and is refused.
    if (rows > maxRows) {
        failUsage("--from to --to spans " + std::to_string(rows) + " rows of " +
                  std::to_string(rowHz) + " Hz; at most " + std::to_string(maxRows) + " (" +
                  std::to_string(std::lround(maxRows * rowHz)) + " Hz) fit");
    }
}

// The program's state for analysing and colouring frames of this file.
bool setUpAnalysis(const Options& options, uint16_t rateHz, int firstBin, int rows) {
    // The analysis runs on the program's globals: rate and bin count are set before
    // computeRateQuantities, and binHz is read only after it; computeColumns' workers use this
    // state, so it must be complete before they start.
    sampleRate = rateHz;
    binCount = static_cast<int16_t>(rows);
    computeRateQuantities();
    startBin = static_cast<int16_t>(firstBin);
    startHz = static_cast<float>(firstBin) * binHz;
    endHz = startHz + static_cast<float>(rows - 1) * binHz;
    // The switches take the program's 0/1 form before setContrastParameters runs.
    estimBlackman = options.blackman ? 1 : 0;
    scaleLog = options.logScale ? 1 : 0;
    smoothOn = options.smooth ? 1 : 0;
    contrastHigh = options.contrastHigh ? 1 : 0;
    setContrastParameters();
    if (!allocateBuffers() || !allocateSmoothRing()) {
        return false;
    }
    // Set only once allocateBuffers has succeeded.
    readyFrame = frameBuffer;
    // Without --exact the FFTW plans for frameSamples are made first, then the transform, estimate
    // and log routines are swapped in; with --exact the program's own routines stay.
    if (!options.exact) {
        if (!prepareFftwTransform(frameSamples)) {
            return false;
        }
        setSpectrumTransform(fftwRealTransform);
        setClosedFormEstimate(true);
        setSpectrumLogScale(vectorLogOfOnePlus);
    }
    return true;
}

std::string titleOf(const Options& options, uint16_t rateHz, double seconds) {
    // Rounded to whole seconds for h:mm:ss: 3725.4 s shows 1:02:05; only the file name is shown,
    // and snprintf cuts the title at 255 characters.
    const long whole = std::lround(seconds);
    char text[256];
    std::snprintf(text, sizeof text, "%s  %u Hz  %ld:%02ld:%02ld  %s %s SMOOTH %s CONTRAST %s",
                  std::filesystem::path(options.inputPath).filename().c_str(), rateHz, whole / 3600,
                  whole / 60 % 60, whole % 60, options.blackman ? "BLACKM." : "FFT",
                  options.logScale ? "LOG" : "LIN", options.smooth ? "ON" : "OFF",
                  options.contrastHigh ? "HIGH" : "LOW");
    return text;
}

} // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);

    WavFrames input(options.inputPath);
    // A frame count of zero is the failure case, with the reason from input.error().
    if (input.frameCount() == 0) {
        std::fprintf(stderr, "quorlex-render: %s: %s\n", options.inputPath.c_str(),
                     input.error().c_str());
        return exitBadInput;
    }

    // Width of a bin: 8192 Hz over 4096-sample frames gives 2 Hz.
    const float rowHz = input.rateHz() / static_cast<float>(frameSamples);
    int firstBin = 0;
    int rows = 0;
    // The band needs the file's rate, and setUpAnalysis needs the band, hence this order.
    chooseBand(options, rowHz, firstBin, rows);
    if (!setUpAnalysis(options, input.rateHz(), firstBin, rows)) {
        std::fprintf(stderr, "quorlex-render: out of memory for the analysis\n");
        return exitWriteFailed;
    }

    PictureAxes axes{};
    axes.binHz = binHz;
    axes.firstBin = firstBin;
    axes.rows = rows;
    // One column per frame unless --width is smaller; computeColumns then averages neighbouring
    // frames into a column.
    axes.columns = static_cast<int>(std::min<int64_t>(input.frameCount(), options.widthLimit));
    axes.tickStepHz = tickStepHz;
    // 100 frames of 4096 samples at 8192 Hz last 50 s; over 40 columns each covers 1.25 s.
    axes.totalSeconds = static_cast<double>(input.frameCount()) * frameSamples / input.rateHz();
    axes.secondsPerColumn = axes.totalSeconds / axes.columns;
    // Opened before any column is painted into it.
    openPicture(axes);

    std::vector<uint8_t> colourIndexes;
    // The workers reopen the file by its path, each for its own run of columns, and report their
    // own errors, so a failure here only exits.
    if (!computeColumns(options.inputPath, input.frameCount(), axes.columns, axes.rows,
                        colourIndexes)) {
        return exitBadInput;
    }
    for (int column = 0; column < axes.columns; ++column) {
        // colourIndexes holds the columns one after another, rows entries each.
        paintColumn(column, colourIndexes.data() + static_cast<size_t>(column) * axes.rows);
    }
    // The scale, time axis and title go on after all columns are painted.
    drawPictureAxes(axes, titleOf(options, input.rateHz(), axes.totalSeconds));

    const PngWriteResult written = grxSaveFramebufferPng(options.outputPath, false);
    // A failed save exits with status 3 and the reason the result carries.
    if (!written.ok) {
        std::fprintf(stderr, "quorlex-render: cannot write the picture: %s\n",
                     written.error.c_str());
        return exitWriteFailed;
    }
    return 0;
}
