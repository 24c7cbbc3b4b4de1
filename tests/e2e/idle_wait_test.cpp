// The window back end's idle read on a real X display: it sleeps until a key
// arrives from the X server or another thread wakes it, not until its time
// limit. Each case waits with a limit far above what it allows, so a wake-up
// that does not arrive fails the case instead of only slowing it down.
//
// The window lives in a child process that ends with _Exit: SDL's X11 start
// leaves D-Bus buffers behind, which are not this program's leaks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
    }

    // Opens a window on the display, reads what its appearance queued, then
    // runs check, whose result is the child's exit code (0: as expected).
    void inWindow(const std::function<int(const std::string& windowId)>& check) {
        EXPECT_EXIT(
            {
                setenv("DISPLAY", display->name().c_str(), 1);
                unsetenv("SDL_VIDEODRIVER");
                unsetenv("WAYLAND_DISPLAY");
                if (!GrSetDriver(nullptr) || !GrSetMode(GR_width_height_graphics, 320, 200)) {
                    std::_Exit(10);
                }
                GrAllocColor(0, 0, 0);
                GrMouseInitN(64);
                const std::optional<std::string> windowId =
                    testx::findWindow(*display, "QUORLEX", 10s);
                if (!windowId) {
                    std::_Exit(11);
                }
                GrMouseEvent event;
                for (int i = 0; i < 50; ++i) {
                    GrMouseGetEventT(GR_M_EVENT, &event, 20);
                }
                std::_Exit(check(*windowId));
            },
            testing::ExitedWithCode(0), "");
    }

    std::unique_ptr<testx::VirtualDisplay> display;
};

int waitedTooLong(Clock::time_point start) {
    const auto waited = Clock::now() - start;
    if (waited < wokenWithin) {
        return 0;
    }
    std::fprintf(stderr, "woken only after %lld ms\n",
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    return 1;
}

TEST_F(IdleWait, AWakeUpFromAnotherThreadEndsTheWait) {
    inWindow([](const std::string&) {
        std::thread waker([] {
            std::this_thread::sleep_for(200ms);
            grxWakeEventRead();
        });
        const Clock::time_point start = Clock::now();
        GrMouseEvent event;
        GrMouseGetEventT(GR_M_EVENT, &event, waitLimitMs);
        waker.join();
        return waitedTooLong(start) + ((event.flags & GR_M_KEYPRESS) ? 2 : 0);
    });
}

TEST_F(IdleWait, AWakeUpBeforeTheWaitIsNotLost) {
    inWindow([](const std::string&) {
        grxWakeEventRead();
        const Clock::time_point start = Clock::now();
        GrMouseEvent event;
        GrMouseGetEventT(GR_M_EVENT, &event, waitLimitMs);
        return waitedTooLong(start);
    });
}

TEST_F(IdleWait, AKeyFromTheXServerEndsTheWait) {
    inWindow([this](const std::string& windowId) {
        std::thread typist([&] {
            std::this_thread::sleep_for(300ms);
            testx::runX(*display, {"xdotool", "key", "--window", windowId, "k"});
        });
        const Clock::time_point start = Clock::now();
        GrMouseEvent event;
        do {
            GrMouseGetEventT(GR_M_EVENT, &event, waitLimitMs);
        } while (!(event.flags & GR_M_KEYPRESS) && Clock::now() - start < wokenWithin);
        typist.join();
        return waitedTooLong(start) + (event.key == 'k' ? 0 : 2);
    });
}

} // namespace
