// The window back end's idle read on a real X display: it sleeps until a key
// arrives from the X server or another thread wakes it, not until its time
// limit. Each case waits with a limit far above what it allows, so a wake-up
// that does not arrive fails the case instead of only slowing it down.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "e2e/support/xdisplay.h"
#include "grx/grx.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr long waitLimitMs = 20'000;
// Well below waitLimitMs, well above a VM stall.
constexpr auto wokenWithin = 8s;

class IdleWait : public testing::Test {
protected:
    void SetUp() override {
        display = std::make_unique<testx::VirtualDisplay>();
        if (!display->ok() || testx::findProgram("xdotool").empty()) {
            GTEST_SKIP() << "needs Xvfb and xdotool";
        }
        setenv("DISPLAY", display->name().c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("WAYLAND_DISPLAY");
        ASSERT_NE(GrSetDriver(nullptr), 0);
        ASSERT_NE(GrSetMode(GR_width_height_graphics, 320, 200), 0);
        GrAllocColor(0, 0, 0);
        GrMouseInitN(64);
        windowId = testx::findWindow(*display, "QUORLEX", 10s);
        ASSERT_TRUE(windowId.has_value());
        drainEvents();
    }

    void TearDown() override {
        GrMouseUnInit();
        GrSetMode(GR_default_text);
    }

    // Reads what the window's appearance queued, so the next read waits.
    void drainEvents() {
        GrMouseEvent event;
        for (int i = 0; i < 50; ++i) {
            GrMouseGetEventT(GR_M_EVENT, &event, 20);
        }
    }

    // The first event that carries a key, read with the long limit.
    GrMouseEvent readKey(Clock::duration& waited) {
        const Clock::time_point start = Clock::now();
        GrMouseEvent event;
        do {
            GrMouseGetEventT(GR_M_EVENT, &event, waitLimitMs);
        } while (!(event.flags & GR_M_KEYPRESS) && Clock::now() - start < wokenWithin);
        waited = Clock::now() - start;
        return event;
    }

    std::unique_ptr<testx::VirtualDisplay> display;
    std::optional<std::string> windowId;
};

TEST_F(IdleWait, AWakeUpFromAnotherThreadEndsTheWait) {
    std::thread waker([] {
        std::this_thread::sleep_for(200ms);
        grxWakeEventRead();
    });
    const Clock::time_point start = Clock::now();
    GrMouseEvent event;
    GrMouseGetEventT(GR_M_EVENT, &event, waitLimitMs);
    const Clock::duration waited = Clock::now() - start;
    waker.join();
    EXPECT_LT(waited, wokenWithin);
    EXPECT_EQ(event.flags & GR_M_KEYPRESS, 0);
}

TEST_F(IdleWait, AWakeUpBeforeTheWaitIsNotLost) {
    grxWakeEventRead();
    const Clock::time_point start = Clock::now();
    GrMouseEvent event;
    GrMouseGetEventT(GR_M_EVENT, &event, waitLimitMs);
    EXPECT_LT(Clock::now() - start, wokenWithin);
}

TEST_F(IdleWait, AKeyFromTheXServerEndsTheWait) {
    std::thread typist([this] {
        std::this_thread::sleep_for(300ms);
        testx::runX(*display, {"xdotool", "key", "--window", *windowId, "k"});
    });
    Clock::duration waited{};
    const GrMouseEvent event = readKey(waited);
    typist.join();
    EXPECT_LT(waited, wokenWithin);
    EXPECT_TRUE(event.flags & GR_M_KEYPRESS);
    EXPECT_EQ(event.key, 'k');
}

} // namespace
