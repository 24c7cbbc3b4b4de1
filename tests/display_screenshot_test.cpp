// The screenshot key's file: the framebuffer and palette as an indexed PNG,
// under the recordings' time-stamped name, never replacing a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "display/screenshot.h"
#include "display_fixture.h"
#include "e2e/support/files.h"
#include "e2e/support/png_read.h"
#include "wav/recording.h"

namespace {

// 13 March 2026 04:07:30 local time.
std::time_t fixedTime() {
    // mktime counts tm_year from 1900 and tm_mon from zero. tm_isdst -1 lets it decide daylight
    // saving itself, so the local fields, and with them the expected file name, come out as
    // written on any host.
    std::tm local{};
    local.tm_year = 126;
    local.tm_mon = 2;
    local.tm_mday = 13;
    local.tm_hour = 4;
    local.tm_min = 7;
    local.tm_sec = 30;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// Each test opens a mode-0 screen, draws a short line in each of the 256 colours, and moves the
// working directory into a fresh temporary folder, which is where saveScreenshot writes.
class ScreenshotTest : public testing::Test {
protected:
    DisplayBuffers buffers;
    testfiles::TempDir dir;
    std::unique_ptr<testfiles::WorkingDirectory> inDir;

    void SetUp() override {
        openHeadlessScreen(0);
        // Something in every named colour and across the ramp.
        for (int i = 0; i < 256; ++i) {
            GrUsrLine(100 + i, 50, 100 + i, 60, colours[i]);
        }
        inDir = std::make_unique<testfiles::WorkingDirectory>(dir.path());
    }
    void TearDown() override { inDir.reset(); }
};

TEST_F(ScreenshotTest, SavesTheFramebufferPixelForPixel) {
    const ScreenshotResult result = saveScreenshot(fixedTime());
    ASSERT_TRUE(result.saved) << result.error;
    // The name is qx followed by the local day, hour and minute, two digits each, taken from the
    // fields set in fixedTime.
    EXPECT_EQ(result.name, "qx130407.png");
    const auto picture = testpng::readPng((dir / result.name).string());
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, 640);
    ASSERT_EQ(picture->height, 480);
    // Every pixel's palette colour must equal the PNG's RGB value, so pixel indices and palette
    // are checked together, not just the image size.
    int mismatches = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const GrxRgb expected = grxPaletteEntry(grxPixel(x, y));
            if (!(picture->at(x, y) == testpng::Picture::Rgb{expected.r, expected.g, expected.b})) {
                ++mismatches;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Nothing else is left in the folder (no temporary file).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// Taken names are passed over for the first free one with a letter added, a and then b, and the
// existing files keep their contents.
TEST_F(ScreenshotTest, TakenNamesGetTheNextLetterAndStayUntouched) {
    testfiles::writeFile(dir / "qx130407.png", "first");
    testfiles::writeFile(dir / "qx130407a.png", "second");
    const ScreenshotResult result = saveScreenshot(fixedTime());
    ASSERT_TRUE(result.saved) << result.error;
    EXPECT_EQ(result.name, "qx130407b.png");
    EXPECT_EQ(testfiles::readFile(dir / "qx130407.png"), "first");
    EXPECT_EQ(testfiles::readFile(dir / "qx130407a.png"), "second");
    EXPECT_TRUE(testpng::readPng((dir / "qx130407b.png").string()).has_value());
}

// With the plain name and all 26 lettered names present, saving fails with an error that contains
// "taken", and no file is overwritten.
TEST_F(ScreenshotTest, AllNamesTakenIsReportedAndNothingIsReplaced) {
    testfiles::writeFile(dir / "qx130407.png", "taken");
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        testfiles::writeFile(dir / (std::string("qx130407") + letter + ".png"), "taken");
    }
    const ScreenshotResult result = saveScreenshot(fixedTime());
    EXPECT_FALSE(result.saved);
    EXPECT_NE(result.error.find("taken"), std::string::npos) << result.error;
    EXPECT_EQ(testfiles::readFile(dir / "qx130407z.png"), "taken");
}

TEST_F(ScreenshotTest, AFolderThatIsGoneGivesAnErrorNotACrash) {
    // The working directory is deleted after it is entered, so creating the file fails; the error
    // must name the file it tried to write.
    std::filesystem::create_directory(dir / "gone");
    testfiles::WorkingDirectory inGone(dir / "gone");
    std::filesystem::remove(dir / "gone");
    const ScreenshotResult result = saveScreenshot(fixedTime());
    EXPECT_FALSE(result.saved);
    EXPECT_NE(result.error.find("qx130407.png"), std::string::npos) << result.error;
}

TEST_F(ScreenshotTest, TheStatusRowTellsTheNameForThreeSecondsThenTheMoonReturns) {
    // msCounter is the millisecond clock the notice is timed by. Starting at 10000, the notice
    // still shows at 12900 and has gone at 13001, past its 3000 ms, leaving the recording field
    // blank.
    msCounter = 10000;
    showStatusNotice("Saved qx130407.png", false);
    EXPECT_TRUE(showsText(364, statusRowY, "Saved qx130407.png", whiteColour, greenColour));
    // No part of the Moon text shows beside the notice.
    EXPECT_TRUE(showsText(364 + 18 * 8, statusRowY, std::string(15, ' '), backgroundColour,
                          backgroundColour));
    msCounter = 12900;
    updateCreditAndMoon(); // the Moon text stays away while the notice shows
    drawRecordingState();
    EXPECT_TRUE(showsText(364, statusRowY, "Saved qx130407.png", whiteColour, greenColour));
    msCounter = 13001;
    drawRecordingState();
    EXPECT_TRUE(showsText(364, statusRowY, "         ", redColour, backgroundColour));
    updateCreditAndMoon();
    char moon[64];
    std::snprintf(moon, sizeof moon, "Moon  AZ:%4.0f EL:%4.0f", moonAzimuth, moonElevation);
    EXPECT_TRUE(showsText(444, statusRowY, moon, whiteColour, clockBackColour)) << moon;
}

TEST_F(ScreenshotTest, F12SavesAndTellsTheName) {
    msCounter = 5000;
    // executeCommand returns the key code it was given, and the file appears in the current folder
    // under the time-stamped name.
    EXPECT_EQ(executeCommand(0x86), 0x86);
    const std::string name = timeStampedName(std::time(nullptr), ".png");
    // The minute may have turned between the key and the name made here.
    const bool saved =
        std::filesystem::exists(dir / name) ||
        std::filesystem::exists(dir / timeStampedName(std::time(nullptr) - 60, ".png"));
    EXPECT_TRUE(saved);
    EXPECT_TRUE(showsText(364, statusRowY, "Saved ", whiteColour, greenColour));
}

} // namespace
