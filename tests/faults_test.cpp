/*
 * Death tests for the fault and signal handlers: each runs in a forked child that installs them,
 * sets faultLocation and triggers a signal, and must exit with code 1 after printing a report that
 * the regex matches whole, while the parent then checks that the settings file appeared in the
 * fixture's temporary directory. After deferStopSignalsToLoopEnd a stop signal only turns
 * eventFlags into stopRequest, and runDeferredFault prints its report later. The last tests cover
 * the floating point trap mask, guardCheck on the last cell of guardArea, and reportCheckpoint.
 */
#include "frame/faults.h"

#include "e2e/support/files.h"
#include "frame/pipeline.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Inside a death test: the program's standard output goes where the death
// test reads (standard error), keys come from an empty input, and the
// settings file lands in the given directory.
void prepareDyingProcess(const std::filesystem::path& directory) {
    // The death-test matcher reads standard error, so standard output is sent there to let the
    // report be matched.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    const int empty = open("/dev/null", O_RDONLY);
    // An empty input ends any wait for Enter at once instead of leaving the child blocked.
    dup2(empty, STDIN_FILENO);
    // Only the child changes directory; the parent finds the file through directory_ afterwards.
    std::filesystem::current_path(directory);
}

class FaultHandlers : public ::testing::Test {
protected:
    // Each test has its own directory, so a file found here was written by that test's child.
    bool settingsWritten() const { return std::filesystem::exists(directory_ / "quorlex.ini"); }
    testfiles::TempDir directory_;
};

const char* generalFaultReport(int location) {
    // Static so the pointer stays valid after the call; each call overwrites it, so a result must
    // be used before the next call.
    static std::string report;
    // A regex, not the text: dots and parentheses are escaped and ^...$ demand the whole output;
    // adding 1 to the pointer drops the '^' so the pattern can follow other expected lines.
    report = "^QUORLEX aborted\\.\\.\\.not a floating point exception,\n"
             "                  but some other error\n"
             "Location = " +
             std::to_string(location) + "\n\\(press Enter to continue\\)\n$";
    return report.c_str();
}

// The floating point report writes "Location =5" with no blank, unlike the general report's
// "Location = 5".
TEST_F(FaultHandlers, FloatingPointFaultReportsTheLocationWithoutABlank) {
    EXPECT_EXIT(
        {
            prepareDyingProcess(directory_.path());
            installFaultHandlers();
            setTrapSetting();
            faultLocation = 5;
            volatile float zero = 0.0f;
            volatile float quotient = 1.0f / zero;
            static_cast<void>(quotient);
        },
        ::testing::ExitedWithCode(1),
        "^QUORLEX aborted due to a floating point exception\nLocation =5\n"
        "\\(press Enter to continue\\)\n$");
    EXPECT_TRUE(settingsWritten());
}

TEST_F(FaultHandlers, TerminalAndAbortSignalsGiveTheGeneralReport) {
    for (const int signal : {SIGINT, SIGTERM, SIGABRT, SIGILL}) {
        SCOPED_TRACE(strsignal(signal));
        // Removed before each signal so every pass proves its own write, not the previous pass's.
        std::filesystem::remove(directory_ / "quorlex.ini");
        EXPECT_EXIT(
            {
                prepareDyingProcess(directory_.path());
                installFaultHandlers();
                faultLocation = 1003;
                raise(signal);
            },
            ::testing::ExitedWithCode(1), generalFaultReport(1003));
        EXPECT_TRUE(settingsWritten());
    }
}

// A raised SIGSEGV gets the BLASTER message, while the next test's real memory fault, the same
// signal, gets the general report.
TEST_F(FaultHandlers, TheProgramsOwnSegmentationSignalIsTheBlasterFault) {
    EXPECT_EXIT(
        {
            prepareDyingProcess(directory_.path());
            installFaultHandlers();
            raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(1),
        "^The environment variable BLASTER is not correctly set \\(see the README\\)\\.\n$");
    EXPECT_TRUE(settingsWritten());
}

TEST_F(FaultHandlers, AGenuineMemoryFaultIsReportedAsAGeneralFault) {
    EXPECT_EXIT(
        {
            prepareDyingProcess(directory_.path());
            installFaultHandlers();
            faultLocation = 4;
            // A page the process may not touch: the processor's fault, not a raise.
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile int*>(page) = 1;
        },
        ::testing::ExitedWithCode(1), generalFaultReport(4));
    EXPECT_TRUE(settingsWritten());
}

// The report must name 1003, the location when the signal came, although faultLocation is 5 when
// runDeferredFault runs.
TEST_F(FaultHandlers, InTheLoopATerminationStopsItAndIsReportedAtItsEnd) {
    EXPECT_EXIT(
        {
            prepareDyingProcess(directory_.path());
            installFaultHandlers();
            deferStopSignalsToLoopEnd();
            faultLocation = 1003;
            eventFlags = blockReady;
            raise(SIGTERM);
            if (eventFlags != stopRequest) {
                // Code 10 marks flags other than exactly stopRequest; the earlier blockReady must
                // be replaced, not kept.
                std::_Exit(10); // the loop would not have stopped
            }
            faultLocation = 5; // the loop finishes its pass
            runDeferredFault();
            std::_Exit(11); // not reached: the report ends the program
        },
        ::testing::ExitedWithCode(1), generalFaultReport(1003));
    EXPECT_TRUE(settingsWritten());
}

// A second SIGINT right after the first is deferred too, so "loop ended" comes before the report,
// which keeps the first location, 4.
TEST_F(FaultHandlers, ASecondInterruptSoonAfterTheFirstLeavesTheEndToTheLoop) {
    EXPECT_EXIT(
        {
            prepareDyingProcess(directory_.path());
            installFaultHandlers();
            deferStopSignalsToLoopEnd();
            faultLocation = 4;
            raise(SIGINT);
            faultLocation = 5;
            raise(SIGINT); // a second Ctrl+C at once
            std::puts("loop ended");
            runDeferredFault();
            std::_Exit(11);
        },
        ::testing::ExitedWithCode(1), "^loop ended\n" + std::string(generalFaultReport(4) + 1));
    EXPECT_TRUE(settingsWritten());
}

// Two seconds after the first, a second SIGINT ends the process at once with location 4; reaching
// _Exit(11) would mean it did not.
TEST_F(FaultHandlers, ASecondInterruptToALoopThatDoesNotEndIsTakenAtOnce) {
    EXPECT_EXIT(
        {
            prepareDyingProcess(directory_.path());
            installFaultHandlers();
            deferStopSignalsToLoopEnd();
            faultLocation = 4;
            raise(SIGINT);
            faultLocation = 5;
            sleep(2); // the loop is stuck
            raise(SIGINT);
            std::_Exit(11);
        },
        ::testing::ExitedWithCode(1), generalFaultReport(4));
    EXPECT_TRUE(settingsWritten());
}

// Once runDeferredFault has returned with nothing deferred, SIGTERM is handled at once again.
TEST_F(FaultHandlers, AfterAQuietLoopTerminationsAreTakenAtOnceAgain) {
    EXPECT_EXIT(
        {
            prepareDyingProcess(directory_.path());
            installFaultHandlers();
            deferStopSignalsToLoopEnd();
            faultLocation = 6;
            runDeferredFault(); // nothing deferred: returns
            raise(SIGTERM);
            std::_Exit(11); // a deferred signal would have come back here
        },
        ::testing::ExitedWithCode(1), generalFaultReport(6));
}

// Sends signal to this process from another one, as kill(1) would, and waits
// until it has been handled.
void sendFromAnotherProcess(int signal) {
    const pid_t target = getpid();
    // raise delivers to the calling thread before it returns, but a signal from another process
    // arrives in its own time, hence the fork and the waits.
    const pid_t sender = fork();
    if (sender == 0) {
        kill(target, signal);
        _exit(0);
    }
    // With the sender reaped the signal has been sent; the loop then waits up to 1000 times 1 ms
    // for stopRequest, and if it never comes the caller's check exits with 10.
    waitpid(sender, nullptr, 0);
    // A signal to the process may be taken by the next thread that lets it in;
    // this one is the only one here.
    for (int i = 0; i < 1000 && eventFlags != stopRequest; ++i) {
        usleep(1000);
    }
}

struct SentFault {
    int signal;
    std::string report;
};

TEST_F(FaultHandlers, AFaultSignalSentDuringTheLoopIsReportedAtItsEndWithItsOwnMessage) {
    // SIGFPE keeps its floating point wording with no blank after '='; SIGABRT and SIGILL get the
    // general report, its '^' dropped because "loop ended" comes first.
    for (const SentFault& sent :
         {SentFault{SIGFPE, "QUORLEX aborted due to a floating point exception\nLocation =1005\n"
                            "\\(press Enter to continue\\)\n$"},
          SentFault{SIGABRT, generalFaultReport(1005) + 1},
          SentFault{SIGILL, generalFaultReport(1005) + 1}}) {
        SCOPED_TRACE(strsignal(sent.signal));
        std::filesystem::remove(directory_ / "quorlex.ini");
        // Each report must name 1005, although the location is 4 by the time runDeferredFault
        // runs.
        EXPECT_EXIT(
            {
                prepareDyingProcess(directory_.path());
                installFaultHandlers();
                setTrapSetting();
                deferStopSignalsToLoopEnd();
                faultLocation = 1005;
                eventFlags = frameReady;
                sendFromAnotherProcess(sent.signal);
                if (eventFlags != stopRequest) {
                    std::_Exit(10); // the loop would not have stopped
                }
                faultLocation = 4; // the loop finishes its pass
                std::puts("loop ended");
                runDeferredFault();
                std::_Exit(11);
            },
            ::testing::ExitedWithCode(1), "^loop ended\n" + sent.report);
        EXPECT_TRUE(settingsWritten());
    }
}

// Unlike a SIGABRT sent from outside, std::abort during the loop is reported at once, with
// location 3.
TEST_F(FaultHandlers, AnAbortOfTheProgramsOwnIsTakenAtOnceAlsoDuringTheLoop) {
    EXPECT_EXIT(
        {
            prepareDyingProcess(directory_.path());
            installFaultHandlers();
            deferStopSignalsToLoopEnd();
            faultLocation = 3;
            std::abort();
        },
        ::testing::ExitedWithCode(1), generalFaultReport(3));
    EXPECT_TRUE(settingsWritten());
}

// The key pipe's write end stays open, so a wait for Enter would block until SIGALRM killed the
// child, which is not exit code 1; passing shows no key is awaited, deferred or not.
TEST_F(FaultHandlers, AHangUpEndsLikeATerminationWithoutWaitingForAKey) {
    for (const bool duringLoop : {true, false}) {
        SCOPED_TRACE(duringLoop ? "during the loop" : "outside the loop");
        std::filesystem::remove(directory_ / "quorlex.ini");
        EXPECT_EXIT(
            {
                prepareDyingProcess(directory_.path());
                // Keys that never come: a pipe whose writing end stays open.
                int keys[2];
                if (pipe(keys) != 0) {
                    // Code 12 marks a failed pipe, an outcome no expectation shares.
                    std::_Exit(12);
                }
                dup2(keys[0], STDIN_FILENO);
                alarm(10); // a key wait ends the process by the alarm instead
                installFaultHandlers();
                faultLocation = 1001;
                if (duringLoop) {
                    deferStopSignalsToLoopEnd();
                    raise(SIGHUP);
                    if (eventFlags != stopRequest) {
                        std::_Exit(10);
                    }
                    runDeferredFault();
                } else {
                    raise(SIGHUP);
                }
                std::_Exit(11);
            },
            ::testing::ExitedWithCode(1), generalFaultReport(1001));
        EXPECT_TRUE(settingsWritten());
    }
}

TEST(TrapSetting, InvalidDivideByZeroAndOverflowTrapTheRestAreMasked) {
    std::fenv_t saved;
    std::fegetenv(&saved);
    // Underflow and inexact are enabled first, so the test sees setTrapSetting turn them off
    // rather than finding them off.
    feenableexcept(FE_UNDERFLOW | FE_INEXACT);
    setTrapSetting();
    // fegetexcept is a GNU extension giving the enabled traps; exactly these three must be set.
    EXPECT_EQ(fegetexcept(), FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    // The smallest normal float; a third of it is subnormal, raising underflow and inexact, which
    // must not trap.
    volatile float tiny = std::numeric_limits<float>::min();
    volatile float smaller = tiny / 3.0f; // underflow and inexact, both masked
    EXPECT_GT(smaller, 0.0f);
    // Restoring the saved environment keeps the traps out of later tests.
    std::fesetenv(&saved);
}

struct GuardCase {
    float cell;
    bool stops;
};

TEST(GuardCheck, OnlyAChangedCellStopsTheLoopWithItsCode) {
    // Under the program's traps: a NaN must pass without raising one.
    std::fenv_t saved;
    std::fegetenv(&saved);
    setTrapSetting();
    std::vector<float> area(4096, 0.0f);
    guardArea = area.data();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zero, negative zero and a quiet NaN count as an untouched cell; any other value, even 1e-30,
    // must set checkpoint to the argument and replace both flags with stopRequest.
    for (const GuardCase& c :
         {GuardCase{0.0f, false}, GuardCase{-0.0f, false}, GuardCase{nan, false},
          GuardCase{1e-30f, true}, GuardCase{-2.0f, true}}) {
        SCOPED_TRACE(c.cell);
        // Only the last of the 4096 cells changes; the rest stay 0.
        area[4095] = c.cell;
        checkpoint = 0;
        eventFlags = blockReady | frameReady;
        guardCheck(612);
        EXPECT_EQ(checkpoint, c.stops ? 612 : 0);
        EXPECT_EQ(eventFlags, c.stops ? stopRequest : blockReady | frameReady);
    }
    std::fesetenv(&saved);
    // Globals are reset so later tests start with no guard area and no stop request.
    guardArea = nullptr;
    checkpoint = 0;
    eventFlags = 0;
}

TEST(CheckpointReport, AFiredGuardIsReportedAndWaitsForAKey) {
    // The report must show the guard's number 63, and exit code 0 shows reportCheckpoint returns
    // once the empty input ends its wait for Enter.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            const int empty = open("/dev/null", O_RDONLY);
            dup2(empty, STDIN_FILENO);
            std::vector<float> area(4096, 0.0f);
            guardArea = area.data();
            area[4095] = 3.0f;
            guardCheck(63);
            reportCheckpoint();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^\n>>> Halted at checkpoint 63\n\\(press Enter\\)\n$");
}

TEST(CheckpointReport, NothingIsReportedWithoutAFiredGuard) {
    // With checkpoint 0 no guard has fired, and nothing may be printed.
    checkpoint = 0;
    testing::internal::CaptureStdout();
    reportCheckpoint();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
