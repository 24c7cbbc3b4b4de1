// quorlex-render on generated recordings, read back from its PNG pictures:
// where the waterfall lies, what the scale says, where the signal shows.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/palette.h"
#include "display_fixture.h"
#include "dsp/spectrum.h"
#include "e2e/support/files.h"
#include "e2e/support/png_read.h"
#include "e2e/support/process.h"
#include "wav/wav_format.h"
#include "wav/wav_input.h"

namespace {

using testpng::Picture;

// Palette entries as pictures show them: each 6-bit value v becomes 4v + 3.
constexpr Picture::Rgb yellow{255, 255, 3};
// Each of white's three 6-bit values must be 63 to come out as 4 × 63 + 3 = 255; majorTickRows
// looks for this colour at both ends of a tick.
constexpr Picture::Rgb white{255, 255, 255};

// Sums the three channels into a range of 0 to 765; the tests only compare these sums between
// pixels of the same picture, never against a fixed level.
int brightness(const Picture::Rgb& c) {
    return c.r + c.g + c.b;
}

// The waterfall inside its yellow frame, found from the middle outwards.
struct Waterfall {
    // Each holds the coordinate of a yellow frame line itself, so the waterfall lies strictly
    // between them and columns and rows subtract one: left 40 and right 61 give 20 columns.
    int left = 0, right = 0, top = 0, bottom = 0; // the frame lines
    int columns() const { return right - left - 1; }
    int rows() const { return bottom - top - 1; }
};

// Walks the middle row in from each side to the first yellow pixel for the left and right lines,
// then walks the column just inside the left line up and down from the middle for the top and
// bottom lines. The middle row must therefore cross the frame.
Waterfall findWaterfall(const Picture& picture) {
    Waterfall w;
    const int middleY = picture.height / 2;
    // With no yellow on the middle row, left runs on to picture.width and right down to 0.
    while (w.left < picture.width && !(picture.at(w.left, middleY) == yellow)) {
        ++w.left;
    }
    w.right = picture.width - 1;
    while (w.right > 0 && !(picture.at(w.right, middleY) == yellow)) {
        --w.right;
    }
    w.top = middleY;
    // Scans at left + 1 rather than at left, since the left line is yellow all the way down and
    // would stop the scan at once.
    while (w.top > 0 && !(picture.at(w.left + 1, w.top) == yellow)) {
        --w.top;
    }
    w.bottom = middleY;
    while (w.bottom < picture.height - 1 && !(picture.at(w.left + 1, w.bottom) == yellow)) {
        ++w.bottom;
    }
    return w;
}

// Rows of the major scale ticks (those reaching 8 px left of the frame), bottom first.
std::vector<int> majorTickRows(const Picture& picture, const Waterfall& w) {
    // Walks from just above the bottom line to just below the top line, so index 0 is the lowest
    // frequency; a row counts only if it is white both 8 px out and right next to the frame.
    std::vector<int> rows;
    for (int y = w.bottom - 1; y > w.top; --y) {
        if (picture.at(w.left - 8, y) == white && picture.at(w.left - 1, y) == white) {
            rows.push_back(y);
        }
    }
    return rows;
}

// The brightest row of waterfall column c (0 = leftmost): the middle of the
// rows that share the top brightness, as a strong line saturates the ramp.
int brightestRow(const Picture& picture, const Waterfall& w, int c) {
    // Rows are scanned top down, so first is the highest row at the top brightness and last is the
    // lowest; rows equal to best that are not adjacent also move last.
    int best = 0, first = 0, last = 0;
    for (int y = w.top + 1; y < w.bottom; ++y) {
        const int b = brightness(picture.at(w.left + 1 + c, y));
        if (b > best) {
            best = b;
            first = last = y;
        } else if (b == best) {
            last = y;
        }
    }
    // Rounds down: a saturated run from row 300 to row 303 gives 301.
    return (first + last) / 2;
}

// Each test gets its own temporary folder. Generated WAV files and rendered pictures live there,
// and render runs with it as the working directory, so bare file names resolve inside it.
class Render : public testing::Test {
protected:
    // The output path goes last. ASSERT_EQ inside a void helper returns only from the helper, so
    // the calling test keeps running after a failed generation.
    void generate(const std::string& name, std::vector<std::string> arguments) {
        testprocess::ProgramRun run;
        run.binary = QUORLEX_GEN_BINARY;
        arguments.push_back((dir / name).string());
        run.arguments = arguments;
        const testprocess::ProgramResult result = testprocess::runProgram(run);
        ASSERT_EQ(result.exitCode, 0) << testprocess::describe(result);
    }

    // Passes the arguments exactly as given and appends no file names, so the error cases can try
    // any command line.
    testprocess::ProgramResult render(std::vector<std::string> arguments) {
        testprocess::ProgramRun run;
        run.binary = QUORLEX_RENDER_BINARY;
        run.arguments = std::move(arguments);
        run.workingDirectory = dir.path().string();
        return testprocess::runProgram(run);
    }

    // Renders input with options into out.png and reads it back.
    Picture picture(const std::string& input, std::vector<std::string> options = {}) {
        // The input and out.png go after the options; each call overwrites out.png. If no PNG can
        // be read, the failure is recorded and a default Picture is returned.
        options.push_back(input);
        options.push_back("out.png");
        const testprocess::ProgramResult result = render(options);
        EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
        const auto read = testpng::readPng((dir / "out.png").string());
        EXPECT_TRUE(read.has_value()) << "no PNG written";
        return read.value_or(Picture{});
    }

    testfiles::TempDir dir;
};

TEST_F(Render, ToneLiesOnTheScaleTickOfItsFrequency) {
    generate("tone.wav", {"--tone", "1000", "--seconds", "10", "--snr", "20"});
    const Picture p = picture("tone.wav", {"--from", "400", "--to", "1600"});
    const Waterfall w = findWaterfall(p);
    // 8192 Hz: 2 Hz rows, ticks every 100 Hz (50 rows) from 400 to 1600 Hz.
    const std::vector<int> ticks = majorTickRows(p, w);
    // 400 to 1600 Hz in 100 Hz steps gives 13 major ticks.
    ASSERT_EQ(ticks.size(), 13u);
    EXPECT_EQ(ticks.front(), w.bottom - 1);
    for (size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i - 1] - ticks[i], 50) << "tick " << i;
    }
    // Counting up from 400 Hz, index 6 is 400 + 6 × 100 = 1000 Hz.
    const int row1000Hz = ticks[6];
    // 10 s at two frames a second gives 20 columns, one per frame.
    ASSERT_EQ(w.columns(), 20);
    for (int c = 0; c < w.columns(); ++c) {
        // A tolerance of one row is 2 Hz.
        EXPECT_NEAR(brightestRow(p, w, c), row1000Hz, 1) << "column " << c;
    }
}

TEST_F(Render, SweepDrawsTheDiagonal) {
    generate("sweep.wav", {"--sweep", "400:1600", "--seconds", "60", "--snr", "10"});
    const Picture p = picture("sweep.wav", {"--from", "400", "--to", "1600"});
    const Waterfall w = findWaterfall(p);
    // 60 s × 2 frames a second gives 120 columns.
    ASSERT_EQ(w.columns(), 120); // two frames of 4096 samples a second
    const int row400Hz = w.bottom - 1;
    int onTheLine = 0;
    for (int c = 0; c < w.columns(); ++c) {
        // Column c covers c × 0.5 to (c + 1) × 0.5 seconds and is judged at its middle. For c = 0:
        // 0.25 s, 400 + 1200 × 0.25 / 60 = 405 Hz, expected row row400Hz − 2.5.
        const double seconds = (c + 0.5) * 0.5;
        const double hz = 400.0 + 1200.0 * seconds / 60.0;
        // At 2 Hz a row, each hertz above 400 moves the line half a row up, to a smaller y.
        const double expectedRow = row400Hz - (hz - 400.0) / 2.0;
        if (std::abs(brightestRow(p, w, c) - expectedRow) <= 3.0) {
            ++onTheLine;
        }
    }
    // 114 of 120 columns is 95%. The ±3 rows allowed above span 6 Hz either way.
    EXPECT_GE(onTheLine, 114) << "of 120 columns";
}

TEST_F(Render, CwInNoiseShowsItsTraceThroughAveragedColumnsToo) {
    generate("cw.wav", {"--cw", "700", "--snr", "0", "--seconds", "30"});
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--width", "12"}}) {
        const Picture p = picture("cw.wav", options);
        const Waterfall w = findWaterfall(p);
        // Default band: 200 Hz on the bottom row, 2 Hz a row.
        const auto rowOf = [&](double hz) {
            return w.bottom - 1 - static_cast<int>((hz - 200) / 2);
        };
        int traceColumns = 0;
        for (int c = 0; c < w.columns(); ++c) {
            int trace = 0;
            // The trace is the brightest pixel in the 690 to 710 Hz band around the 700 Hz signal.
            for (int y = rowOf(710); y <= rowOf(690); ++y) {
                trace = std::max(trace, brightness(p.at(w.left + 1 + c, y)));
            }
            std::vector<int> noise;
            // The noise sample comes from 1100 to 1500 Hz, far from the signal: 201 rows.
            for (int y = rowOf(1500); y <= rowOf(1100); ++y) {
                noise.push_back(brightness(p.at(w.left + 1 + c, y)));
            }
            // nth_element places the 90th-percentile value at index size × 9 / 10, which is index
            // 180 of the 201 values.
            std::nth_element(noise.begin(), noise.begin() + noise.size() * 9 / 10, noise.end());
            // A column shows the trace when its brightest signal pixel beats nine tenths of its
            // noise pixels.
            traceColumns += trace > noise[noise.size() * 9 / 10] ? 1 : 0;
        }
        // At least 80% of columns must pass, both with one column per frame and with --width 12
        // averaging frames into 12 columns.
        EXPECT_GE(traceColumns, w.columns() * 8 / 10) << "of " << w.columns();
    }
}

// The waterfall ramp's steps apart two colours are (the ramp may repeat a
// colour: the nearest pair of entries counts).
int rampStepsApart(const Picture::Rgb& a, const Picture::Rgb& b) {
    const auto rgbOf = [](int index) {
        const PaletteEntry& e = paletteTable[index];
        return Picture::Rgb{static_cast<uint8_t>(4 * e.red + 3),
                            static_cast<uint8_t>(4 * e.green + 3),
                            static_cast<uint8_t>(4 * e.blue + 3)};
    };
    // 256 is larger than any real index distance (at most 255), so it survives only when a or b
    // appears nowhere on the ramp. The double loop is needed because one colour can sit at several
    // indices.
    int nearest = 256;
    for (int i = rampFirstColour; i < 256; ++i) {
        if (!(rgbOf(i) == a)) {
            continue;
        }
        for (int k = rampFirstColour; k < 256; ++k) {
            if (rgbOf(k) == b) {
                nearest = std::min(nearest, std::abs(i - k));
            }
        }
    }
    return nearest;
}

// The default single-precision transform and the program's own (--exact)
// give nearly the same picture: rounding can tip a pixel over a colour
// boundary, but only to the next colour, and seldom (1 pixel in 40000 on
// this file).
TEST_F(Render, FastAndExactTransformsAgreeToAColourStep) {
    generate("cw.wav", {"--cw", "700", "--snr", "3", "--seconds", "30"});
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--smooth", "off"},
                                                    {"--smooth", "on", "--estim", "fft"},
                                                    {"--scale", "lin", "--width", "17"}}) {
        const Picture fast = picture("cw.wav", options);
        // The exact run differs only by the appended --exact, so any pixel change comes from the
        // transform alone.
        std::vector<std::string> exactOptions = options;
        exactOptions.push_back("--exact");
        const Picture exact = picture("cw.wav", exactOptions);
        ASSERT_EQ(fast.width, exact.width);
        ASSERT_EQ(fast.height, exact.height);
        // The frame found in the exact picture serves for both pictures, since their sizes were
        // just asserted equal.
        const Waterfall w = findWaterfall(exact);
        int differing = 0;
        int largestSteps = 0;
        for (int y = 0; y < exact.height; ++y) {
            for (int x = 0; x < exact.width; ++x) {
                if (fast.at(x, y) == exact.at(x, y)) {
                    continue;
                }
                ++differing;
                const bool inWaterfall = x > w.left && x < w.right && y > w.top && y < w.bottom;
                // A differing pixel outside the waterfall counts as 256 and fails the check below,
                // so the frame, the scale and the text must match exactly.
                largestSteps =
                    std::max(largestSteps,
                             inWaterfall ? rampStepsApart(fast.at(x, y), exact.at(x, y)) : 256);
            }
        }
        EXPECT_LE(largestSteps, 1) << options[0] << " " << options[1];
        // At most one pixel in a thousand of the waterfall may differ: 60 columns × 697 rows
        // allows 41.
        EXPECT_LE(differing, w.columns() * w.rows() / 1000) << options[0] << " " << options[1];
    }
}

// The picture's columns are the screen's: the same frames drawn by the
// program's own frame drawing on a headless 1024 x 768 screen (200 Hz up,
// 697 rows, as the picture by default) give the same colour in every pixel
// the screen paints (display bins 4 and up, except where the level meter
// covers them), with SMOOTH off and on.
TEST_F(Render, ColumnsAreTheColoursTheScreenPaints) {
    generate("cw.wav", {"--cw", "700", "--snr", "3", "--seconds", "10"});
    const std::string file = testfiles::readFile(dir / "cw.wav");
    // The samples start right after the header. Frame k starts 2 × frameSamples × k bytes in, two
    // bytes per sample.
    const auto* samples = reinterpret_cast<const uint8_t*>(file.data()) + wavHeaderBytes;
    // 10 s at two frames a second gives the 20 frames.
    constexpr int frames = 20;

    for (const bool smooth : {false, true}) {
        const Picture p = picture("cw.wav", {"--exact", "--smooth", smooth ? "on" : "off"});
        const Waterfall w = findWaterfall(p);
        ASSERT_EQ(w.columns(), frames);

        DisplayBuffers buffers;
        std::vector<float> frame(frameSlotFloats);
        openHeadlessScreen(2);
        // readyFrame points at the buffer that convertSamples fills, so each frame's samples are
        // in place before analyseFrame and drawSpectrumFrame run for that frame.
        smoothOn = smooth ? 1 : 0;
        readyFrame = frame.data();
        for (int k = 0; k < frames; ++k) {
            convertSamples(samples + 2 * frameSamples * k, frameSamples, false, frame.data());
            analyseFrame();
            drawSpectrumFrame();
        }
        int differing = 0;
        for (int k = 0; k < frames; ++k) {
            for (int j = 4; j < binCount; ++j) {
                // Screen column firstColumnX + k matches picture column k, and display bin j
                // matches picture row w.bottom − 1 − j.
                const int x = firstColumnX + k;
                const int y = rowOfDisplayBin(j);
                // Skips the rectangle from x 101 to 111 and from y binCount − 61 onwards.
                if (x >= 101 && x <= 111 && y >= binCount - 61) {
                    continue; // the level meter
                }
                // The screen pixel is turned into RGB through the screen's own palette before it
                // is compared with the picture.
                const GrxRgb screen = grxPaletteEntry(grxPixel(x, y));
                differing += p.at(w.left + 1 + k, w.bottom - 1 - j) ==
                                     Picture::Rgb{screen.r, screen.g, screen.b}
                                 ? 0
                                 : 1;
            }
        }
        EXPECT_EQ(differing, 0) << (smooth ? "SMOOTH on" : "SMOOTH off");
    }
}

struct SizeCase {
    const char* name;
    std::vector<std::string> generator;
    std::vector<std::string> options;
    // The expected size of the waterfall between the frame lines, in columns and rows.
    int columns, rows;
};

// Inherits Render's folder and helpers; each SizeCase's name becomes its test's name.
class RenderSize : public Render, public testing::WithParamInterface<SizeCase> {};

TEST_P(RenderSize, ColumnsAndRowsFollowTheFileAndTheOptions) {
    const SizeCase& c = GetParam();
    generate("in.wav", c.generator);
    const Picture p = picture("in.wav", c.options);
    const Waterfall w = findWaterfall(p);
    EXPECT_EQ(w.columns(), c.columns);
    EXPECT_EQ(w.rows(), c.rows);
    // The margins stay the same whatever the waterfall's size.
    EXPECT_EQ(p.width, c.columns + 64);
    EXPECT_EQ(p.height, c.rows + 45);
}

// 10 s at 8192 Hz with 4096 samples a frame gives 20 frames.
const std::vector<std::string> tenSeconds = {"--seconds", "10"}; // 20 frames at 8192 Hz

// Rows are one per 2 Hz plus one: 500 to 1500 Hz gives 501, and 3000 to 4096 Hz gives 549. At
// 24576 Hz, 5 s gives 30 frames. 12287 samples hold two whole frames of 4096, and the 4095 left
// over make no column. A --width above the frame count keeps one column per frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderSize,
    testing::Values(
        SizeCase{"OneColumnPerFrame", tenSeconds, {}, 20, 697},
        SizeCase{"WidthAveragesFrames", tenSeconds, {"--width", "8"}, 8, 697},
        SizeCase{"WidthAboveTheFramesKeepsOnePerFrame", tenSeconds, {"--width", "100"}, 20, 697},
        SizeCase{"Band", tenSeconds, {"--from", "500", "--to", "1500"}, 20, 501},
        SizeCase{"TopOnlyStartsAtZero", tenSeconds, {"--to", "1000"}, 20, 501},
        SizeCase{"BandUpToNyquist", tenSeconds, {"--from", "3000", "--to", "4096"}, 20, 549},
        SizeCase{
            "EightBitsFast", {"--rate", "24576", "--bits", "8", "--seconds", "5"}, {}, 30, 697},
        SizeCase{"PartialLastFrameLeftOut", {"--samples", "12287"}, {}, 2, 697}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST_F(Render, EverySwitchChangesThePicture) {
    generate("cw.wav", {"--cw", "700", "--snr", "6", "--seconds", "10"});
    const Picture standard = picture("cw.wav");
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--estim", "fft"},
                                                    {"--scale", "lin"},
                                                    {"--smooth", "on"},
                                                    {"--contrast", "low"}}) {
        const Picture changed = picture("cw.wav", options);
        ASSERT_EQ(changed.width, standard.width);
        // Only the waterfall is compared, so differences in the scale or text do not count.
        const Waterfall w = findWaterfall(standard);
        int differing = 0;
        for (int y = w.top + 1; y < w.bottom; ++y) {
            for (int x = w.left + 1; x < w.right; ++x) {
                differing += changed.at(x, y) == standard.at(x, y) ? 0 : 1;
            }
        }
        // Each switch must change more than a tenth of the waterfall pixels.
        EXPECT_GT(differing, w.columns() * w.rows() / 10) << options[0];
    }
}

// The frames are analysed by one worker process per processor, each over its
// own run of columns: on one processor (taskset) the picture must come out the
// same, also with SMOOTH, which reaches eight frames back across the split.
TEST_F(Render, SplittingTheWorkAcrossProcessorsChangesNoPixel) {
    generate("cw.wav", {"--cw", "700", "--snr", "3", "--seconds", "20"});
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--smooth", "on"}, {"--smooth", "on", "--width", "13"}}) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"cw.wav", "split.png"});
        // This run is not pinned to any processor, so the work may be split.
        ASSERT_EQ(render(arguments).exitCode, 0);
        testprocess::ProgramRun single;
        // taskset -c 0 pins the render to processor 0 alone.
        single.binary = "/usr/bin/taskset";
        single.arguments = {"-c", "0", QUORLEX_RENDER_BINARY};
        single.arguments.insert(single.arguments.end(), options.begin(), options.end());
        single.arguments.insert(single.arguments.end(), {"cw.wav", "single.png"});
        single.workingDirectory = dir.path().string();
        const testprocess::ProgramResult result = testprocess::runProgram(single);
        ASSERT_EQ(result.exitCode, 0) << testprocess::describe(result);
        const auto split = testpng::readPng((dir / "split.png").string());
        const auto one = testpng::readPng((dir / "single.png").string());
        ASSERT_TRUE(split && one);
        // Compares every pixel value, not just the picture size.
        EXPECT_EQ(split->rgb, one->rgb) << options.back();
    }
}

// The progress bar goes to a terminal only: none in a log or a pipe.
TEST_F(Render, ProgressBarOnATerminalOnly) {
    generate("tone.wav", {"--seconds", "30"});
    // Run through the test's pipes, so standard error is no terminal and must stay empty.
    const testprocess::ProgramResult piped = render({"tone.wav", "piped.png"});
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.standardError, "");

    // script(1) runs the command on a pseudo-terminal and copies what it shows.
    testprocess::ProgramRun onTerminal;
    onTerminal.binary = "/usr/bin/script";
    // script runs the command quietly (-q), passes on its exit code (-e), and writes its log to
    // /dev/null, so only the copied terminal output reaches standardOutput.
    onTerminal.arguments = {"-qec", std::string(QUORLEX_RENDER_BINARY) + " tone.wav tty.png",
                            "/dev/null"};
    onTerminal.workingDirectory = dir.path().string();
    const testprocess::ProgramResult result = testprocess::runProgram(onTerminal);
    EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
    // At 100% the bar is full: 40 '#' characters.
    EXPECT_NE(result.standardOutput.find("[########################################] 100%"),
              std::string::npos)
        << testprocess::describe(result);
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;
};

class RenderErrors : public Render, public testing::WithParamInterface<ErrorCase> {};

TEST_P(RenderErrors, ClearMessageExitCodeAndNoPicture) {
    generate("good.wav", {"--seconds", "2"});
    generate("short.wav", {"--samples", "4095"});
    std::string stereo = testfiles::readFile(dir / "good.wav");
    // Byte 22 of a WAV header is the low byte of the channel count, so this copy claims two
    // channels.
    stereo[22] = 2;
    testfiles::writeFile(dir / "stereo.wav", stereo);
    // Plain words with no RIFF header.
    testfiles::writeFile(dir / "text.wav", "this is not a sound file at all, just words\n");

    const ErrorCase& c = GetParam();
    const testprocess::ProgramResult result = render(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << testprocess::describe(result);
    EXPECT_NE(result.standardError.find(c.message), std::string::npos)
        << testprocess::describe(result);
    // No failing case may leave a picture behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
    // Checked in every case, including OutputIsTheInput, so the input is never overwritten.
    EXPECT_EQ(testfiles::readFile(dir / "good.wav").substr(0, 4), "RIFF");
}

// Exit code 1 is for bad command lines, 2 for an input that cannot be used, and 3 for a picture
// that cannot be written. short.wav is one sample short of a 4096-sample frame. ./good.wav names
// the input by a different spelling.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderErrors,
    testing::Values(
        ErrorCase{"MissingFile", {"none.wav", "out.png"}, 2, "none.wav: No such file"},
        ErrorCase{"NotAWavFile", {"text.wav", "out.png"}, 2, "not a WAV file"},
        ErrorCase{"Stereo", {"stereo.wav", "out.png"}, 2, "stereo"},
        ErrorCase{"ShorterThanAFrame", {"short.wav", "out.png"}, 2, "too short"},
        ErrorCase{"UnknownOption", {"--bogus", "1", "good.wav", "out.png"}, 1, "unknown option"},
        ErrorCase{"NoOutput", {"good.wav"}, 1, "one input WAV file and one output"},
        ErrorCase{"FromAboveTo",
                  {"--from", "1500", "--to", "1000", "good.wav", "out.png"},
                  1,
                  "--from must be below --to"},
        ErrorCase{"BandTooWide",
                  {"--from", "0", "--to", "4000", "good.wav", "out.png"},
                  1,
                  "at most 1024"},
        ErrorCase{
            "AboveHalfTheRate", {"--to", "5000", "good.wav", "out.png"}, 1, "half the sample rate"},
        ErrorCase{"WidthZero", {"--width", "0", "good.wav", "out.png"}, 1, "--width"},
        ErrorCase{"BadChoice", {"--scale", "loud", "good.wav", "out.png"}, 1, "lin or log"},
        ErrorCase{
            "OutputIsTheInput", {"good.wav", "./good.wav"}, 1, "the output file is the input"},
        ErrorCase{
            "OutputFolderMissing", {"good.wav", "nowhere/out.png"}, 3, "cannot write the picture"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST_F(Render, HelpListsTheOptions) {
    // --help must exit with 0 and print every option to standard output.
    const testprocess::ProgramResult result = render({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    for (const char* option :
         {"--from", "--to", "--width", "--estim", "--scale", "--smooth", "--contrast", "--exact"}) {
        EXPECT_NE(result.standardOutput.find(option), std::string::npos) << option;
    }
}

} // namespace
