#include "audio/blaster.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Accepted {
    const char* value;
    int16_t basePort;
    int16_t irqLine;
    int16_t dma8Channel;
    int16_t dma16Channel;
};

class AcceptedBlaster : public testing::TestWithParam<Accepted> {};

TEST_P(AcceptedBlaster, GivesTheFourFields) {
    const Accepted& c = GetParam();
    // The last argument 1 overwrites the value left by the previous case.
    ASSERT_EQ(setenv("BLASTER", c.value, 1), 0);
    const BlasterSettings settings = readBlasterSettings();
    EXPECT_EQ(settings.basePort, c.basePort);
    EXPECT_EQ(settings.irqLine, c.irqLine);
    EXPECT_EQ(settings.dma8Channel, c.dma8Channel);
    EXPECT_EQ(settings.dma16Channel, c.dma16Channel);
    EXPECT_STREQ(std::getenv("BLASTER"), c.value); // read only
}

INSTANTIATE_TEST_SUITE_P(Table, AcceptedBlaster,
                         testing::Values(Accepted{"A220 I5 D1 H5 P330 T6", 0x220, 5, 1, 5},
                                         Accepted{"a220,i7;d3\th7", 0x220, 7, 3, 7},
                                         Accepted{"A220 A240 I5 D1 H5", 0x240, 5, 1, 5},
                                         Accepted{"  A220  I5 D1 H6 ;; ", 0x220, 5, 1, 6},
                                         Accepted{"A2a0 I10 D2 H5", 0x2A0, 10, 2, 5},
                                         Accepted{"A220 I5 D1 H5 Xjunk 7 *", 0x220, 5, 1, 5},
                                         // Longer than the 29 characters of the DOS working area:
                                         // every token still counts.
                                         Accepted{"P330 T6 E620 M220 F388 A240 I11 D3 H7", 0x240,
                                                  11, 3, 7},
                                         Accepted{"A220 I2 D1 H5", 0x220, 2, 1, 5},
                                         Accepted{"A220 I15 D1 H5", 0x220, 15, 1, 5},
                                         Accepted{"A220 I+5 D01 H5", 0x220, 5, 1, 5}));

// Stands in for the program's handler of the card-configuration fault.
void onCardConfigFault(int) {
    std::fputs("card configuration fault\n", stderr);
    std::_Exit(1);
}

// Exiting with 0 after "accepted" makes a string that is wrongly accepted fail the
// ExitedWithCode(1) check. _Exit ends the child at once, without running exit handlers.
void readWithFaultHandler() {
    std::signal(SIGSEGV, onCardConfigFault);
    readBlasterSettings();
    std::fputs("accepted\n", stderr);
    std::_Exit(0);
}

class RefusedBlaster : public testing::TestWithParam<const char*> {};

TEST_P(RefusedBlaster, RaisesTheCardConfigurationFault) {
    ASSERT_EQ(setenv("BLASTER", GetParam(), 1), 0);
    EXPECT_EXIT(readWithFaultHandler(), testing::ExitedWithCode(1), "card configuration fault");
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedBlaster,
    testing::Values("A220 I5 D0 H5",    // 8-bit channel 0 counts as absent
                    "A220 I5 D1 H4",    // below the 16-bit channels
                    "A220 I5 D1 H8",    // above them
                    "A220 I5 D1 H-1",   // unsigned comparison
                    "A220 I5 D1",       // no H
                    "A220 D1 H5",       // no I
                    "I5 D1 H5",         // no A
                    "A0 I5 D1 H5",      // base port 0
                    "A220I5 D1 H5",     // one token: I stays 0
                    "",                 // empty
                    " ,;\t ",           // separators only
                    "A220 I1 D1 H5",    // lines the driver cannot route
                    "A220 I16 D1 H5",   //
                    "A220 I-3 D1 H5",   //
                    "A220 I5 D4 H5",    // 8-bit channels without a page table entry
                    "A220 I5 D-1 H5")); //

TEST(Blaster, MissingVariableRaisesTheCardConfigurationFault) {
    ASSERT_EQ(unsetenv("BLASTER"), 0);
    EXPECT_EXIT(readWithFaultHandler(), testing::ExitedWithCode(1), "card configuration fault");
}

TEST(Blaster, NumbersKeepTheirLow16Bits) {
    // 0x1F220 keeps 0xF220, which is negative in int16_t; hence the cast in the comparison.
    ASSERT_EQ(setenv("BLASTER", "A1F220 I65541 D1 H5", 1), 0);
    const BlasterSettings settings = readBlasterSettings();
    EXPECT_EQ(settings.basePort, static_cast<int16_t>(0xF220));
    EXPECT_EQ(settings.irqLine, 5); // 65541 = 0x10005
}

TEST(Blaster, AnIgnoredFaultSignalStillEndsTheProgram) {
    ASSERT_EQ(setenv("BLASTER", "A220", 1), 0);
    // "A220" has no I, D or H, so it is refused. The empty pattern accepts any message on standard
    // error.
    EXPECT_EXIT(
        {
            std::signal(SIGSEGV, SIG_IGN);
            readBlasterSettings();
        },
        testing::ExitedWithCode(1), "");
}

} // namespace
