#include "pc/pic.h"
#include "pc_test_support.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

constexpr uint16_t masterCommand = 0x20;
constexpr uint16_t masterMask = 0x21;
constexpr uint16_t slaveCommand = 0xA0;
constexpr uint16_t slaveMask = 0xA1;

std::atomic<int> servedLines[16];
std::atomic<int> lastServed{-1};

// A slave line holds an in-service bit on both chips, so the handler ends the slave first and then
// the master, each with the non-specific end of interrupt 0x20.
template <int line> void endingHandler() {
    ++servedLines[line];
    lastServed = line;
    if (line >= 8) {
        outportb(slaveCommand, 0x20);
    }
    outportb(masterCommand, 0x20);
}

// Leaves its line in service, so lines of lower priority stay held back until an end of interrupt
// is sent by hand.
template <int line> void handlerWithoutEnd() {
    ++servedLines[line];
    lastServed = line;
}

uint8_t vectorOf(int line) {
    return static_cast<uint8_t>(line < 8 ? 0x08 + line : 0x70 + line - 8);
}

// Puts handlers on lines, opens them, and puts everything back afterwards.
class InterruptControllerTest : public testing::Test {
protected:
    void SetUp() override {
        for (auto& count : servedLines) {
            count = 0;
        }
        lastServed = -1;
        savedMasks[0] = inportb(masterMask);
        savedMasks[1] = inportb(slaveMask);
    }
    void TearDown() override {
        outportb(masterMask, savedMasks[0]);
        outportb(slaveMask, savedMasks[1]);
        for (auto [vector, handler] : savedVectors) {
            setVector(vector, handler);
        }
    }
    // The old vector is saved before the new one goes in, so TearDown can put it back.
    void hook(int line, InterruptHandler handler) {
        savedVectors.emplace_back(vectorOf(line), getVector(vectorOf(line)));
        setVector(vectorOf(line), handler);
    }
    static void setMasked(int line, bool masked) {
        const uint16_t port = line < 8 ? masterMask : slaveMask;
        const uint8_t bit = 1u << (line % 8);
        outportb(port, masked ? inportb(port) | bit : inportb(port) & ~bit);
    }
    static void raiseAndServe(int line) {
        runAsDevice([line] {
            raiseIrq(line);
            deliverInterrupts();
        });
    }

private:
    uint8_t savedMasks[2] = {};
    std::vector<std::pair<uint8_t, InterruptHandler>> savedVectors;
};

TEST_F(InterruptControllerTest, EachLineReachesItsVector) {
    hook(5, endingHandler<5>);
    hook(10, endingHandler<10>);
    setMasked(5, false);
    setMasked(10, false);
    raiseAndServe(5);
    EXPECT_EQ(lastServed, 5);
    raiseAndServe(10);
    EXPECT_EQ(lastServed, 10);
    EXPECT_EQ(servedLines[5], 1);
    EXPECT_EQ(servedLines[10], 1);
}

TEST_F(InterruptControllerTest, AMaskedLineIsServedOnceItIsUnmasked) {
    hook(10, endingHandler<10>);
    setMasked(10, true);
    raiseAndServe(10);
    raiseAndServe(10); // one request is held, however often it is raised
    EXPECT_EQ(servedLines[10], 0);
    setMasked(10, false); // from the main thread: the device thread serves it
    EXPECT_TRUE(waitFor([] { return servedLines[10] == 1; }));
    raiseAndServe(3); // masked at power-on, no handler hooked
    EXPECT_EQ(servedLines[10], 1);
}

TEST_F(InterruptControllerTest, ALineInServiceHoldsBackLowerOnesUntilItsEnd) {
    hook(5, handlerWithoutEnd<5>);
    hook(7, endingHandler<7>);
    setMasked(5, false);
    setMasked(7, false);
    raiseAndServe(5);
    raiseAndServe(7);
    EXPECT_EQ(servedLines[5], 1);
    EXPECT_EQ(servedLines[7], 0);
    outportb(masterCommand, 0x65); // specific end of interrupt for line 5
    EXPECT_TRUE(waitFor([] { return servedLines[7] == 1; }));
}

TEST_F(InterruptControllerTest, HigherPriorityLinesComeFirst) {
    hook(3, endingHandler<3>);
    hook(9, endingHandler<9>); // on the cascade, line 2's place
    setMasked(3, false);
    setMasked(9, false);
    runAsDevice([] {
        raiseIrq(3);
        raiseIrq(9);
        deliverInterrupts();
    });
    EXPECT_EQ(lastServed, 3) << "line 9 must be served before line 3";
    EXPECT_EQ(servedLines[9], 1);
}

// With no handler hooked, the power-on handlers must end both interrupts. Command 0x0B turns port
// reads to the in-service register, and 0x0A turns them back; interrupts stay off so that nothing
// runs in between.
TEST_F(InterruptControllerTest, TheBiosEndsInterruptsNobodyHooked) {
    setMasked(10, false);
    setMasked(5, false);
    raiseAndServe(10);
    raiseAndServe(5);
    disableInterrupts();
    outportb(masterCommand, 0x0B); // read the in-service registers
    outportb(slaveCommand, 0x0B);
    EXPECT_EQ(inportb(masterCommand), 0);
    EXPECT_EQ(inportb(slaveCommand), 0);
    outportb(masterCommand, 0x0A);
    outportb(slaveCommand, 0x0A);
    enableInterrupts();
}

TEST_F(InterruptControllerTest, InitialisationMovesTheVectors) {
    hook(8 + 3, endingHandler<11>); // keeps vector 0x73 as it was after the test
    const InterruptHandler previous = getVector(0x53);
    setVector(0x53, endingHandler<11>);
    outportb(slaveCommand, 0x11); // ICW1: cascade, ICW4 follows
    outportb(slaveMask, 0x50);    // ICW2: vectors 0x50-0x57
    outportb(slaveMask, 0x02);    // ICW3: on the master's line 2
    outportb(slaveMask, 0x01);    // ICW4
    outportb(slaveMask, 0xF7);    // everything masked but line 11
    raiseAndServe(11);
    EXPECT_EQ(servedLines[11], 1);
    outportb(slaveCommand, 0x11);
    outportb(slaveMask, 0x70);
    outportb(slaveMask, 0x02);
    outportb(slaveMask, 0x01);
    outportb(slaveMask, 0xFF);
    setVector(0x53, previous);
}

} // namespace
