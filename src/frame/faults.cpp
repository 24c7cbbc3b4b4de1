#include "frame/faults.h"

#include "audio/card.h"
#include "config/settings.h"
#include "frame/pipeline.h"
#include "grx/grx.h"
#include "pc/console.h"
#include "pc/interrupts.h"
#include "pc/text_screen.h"

#include <array>
#include <atomic>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int faultExitCode = 1;
constexpr uint8_t dspExitAutoInit16 = 0xD9;

volatile std::sig_atomic_t faultInProgress = 0;

// Signals from outside the program (a keyboard interrupt, a termination
// request, a closed terminal, or a fault signal another process sent) reach the
// main thread wherever it is, most of the time inside the graphics library's
// event wait. Tearing the window down from there leaves that library believing
// it still waits: every event of the tear-down (window hidden, focus lost) is
// then turned into a wake-up message to the window over a second X connection,
// which the X server may take after the window is gone, and the X library ends
// the process on that error without a report and without writing the
// settings. While the main loop runs, such signals stop the loop instead, and
// the report follows at its end, outside any library call.
volatile std::sig_atomic_t loopWatching = 0;
volatile std::sig_atomic_t deferredSignal = 0;
volatile std::sig_atomic_t deferredLocation = 0;
std::atomic<int64_t> deferredAtNs{0};

// The loop ends within one pass, well inside this; a further signal that comes
// later finds it stuck and is taken at once. One that comes sooner (a second
// Ctrl+C) would tear the program down inside the same library call as the
// first, so it is left to the report already on its way.
constexpr int64_t loopEndGraceNs = 1'000'000'000;

// Async-signal-safe.
int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The signals onFault takes: the floating-point fault, with its own report,
// and the general faults.
constexpr std::array faultSignals{SIGABRT, SIGFPE, SIGILL, SIGINT, SIGTERM, SIGHUP};

// A fault while a handler is already at work (a crash in the clean-up, an
// abort from an exit-time destructor) ends the program at once instead of
// running the handler again.
void enterFaultHandler() {
    if (faultInProgress) {
        _exit(faultExitCode);
    }
    faultInProgress = 1;
}

// The card leaves 16-bit auto-initialised DMA before the clean-up stops it.
void stopCardAndCleanUp(bool full) {
    if (isCardSetUp()) {
        writeDsp(dspExitAutoInit16);
    }
    cleanUp(full);
}

// The user's terminal comes back if a text screen or a key wait was up.
void giveTerminalBack() {
    leaveTextScreenFromSignal();
    restoreConsoleMode();
}

void takeDownGraphics() {
    GrSetMode(GR_default_text);
    giveTerminalBack();
}

// After a hang-up nobody is left to press a key.
[[noreturn]] void saveAndExit(bool waitForUser) {
    std::fflush(stdout);
    if (waitForUser) {
        waitForKey();
    }
    writeSettings();
    std::exit(faultExitCode);
}

[[noreturn]] void reportGeneralFault(int location, bool waitForUser) {
    stopCardAndCleanUp(true);
    takeDownGraphics();
    std::printf("QUORLEX aborted...not a floating point exception,\n");
    std::printf("                  but some other error\n");
    std::printf("Location = %d\n", location);
    std::printf("(press Enter to continue)\n");
    saveAndExit(waitForUser);
}

[[noreturn]] void reportFloatingPointFault(int location) {
    stopCardAndCleanUp(true);
    takeDownGraphics();
    std::printf("QUORLEX aborted due to a floating point exception\n");
    std::printf("Location =%d\n", location);
    std::printf("(press Enter to continue)\n");
    saveAndExit(true);
}

// Interrupts are already disabled.
[[noreturn]] void reportFault(int signal, int location) {
    if (signal == SIGFPE) {
        setTrapSetting(); // also clears the pending fault, so values can be formatted
        reportFloatingPointFault(location);
    }
    reportGeneralFault(location, signal != SIGHUP);
}

// A fault of the program's own code (a trapped floating-point operation, an
// abort) must be handled where it happened: returning would run the failing
// instruction again or let the abort go on. Only signals sent from outside
// can wait for the loop's end.
bool sentFromOutside(int signal, const siginfo_t* info) {
    if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) {
        return true;
    }
    return info->si_code <= 0 && info->si_pid != getpid();
}

// Every handler disables interrupts first, so that the card's and the timer's
// handlers no longer change shared state while the program is taken down.
// Nothing enables them again.
void onFault(int signal, siginfo_t* info, void*) {
    if (loopWatching && sentFromOutside(signal, info)) {
        if (deferredSignal == 0) {
            disableInterrupts();
            deferredSignal = signal;
            deferredLocation = faultLocation.load();
            deferredAtNs = monotonicNs();
            eventFlags = stopRequest;
            return;
        }
        if (monotonicNs() - deferredAtNs.load() < loopEndGraceNs) {
            return;
        }
    }
    // Past the grace the loop is stuck: the signal is taken at once and
    // reported as the first.
    enterFaultHandler();
    disableInterrupts();
    if (deferredSignal != 0) {
        reportFault(deferredSignal, deferredLocation);
    }
    reportFault(signal, faultLocation.load());
}

// The BLASTER reader raises SIGSEGV itself when the card cannot be configured.
// A memory fault detected by the processor arrives with a kernel code and is
// reported as the general fault it is.
bool raisedByThisProgram(const siginfo_t* info) {
    return (info->si_code == SI_TKILL || info->si_code == SI_USER) && info->si_pid == getpid();
}

void onCardConfigFault(int, siginfo_t* info, void*) {
    enterFaultHandler();
    disableInterrupts();
    if (!raisedByThisProgram(info)) {
        reportGeneralFault(faultLocation.load(), true);
    }
    stopCardAndCleanUp(false);
    giveTerminalBack();
    std::printf("The environment variable BLASTER is not correctly set (see the README).\n");
    std::fflush(stdout);
    writeSettings();
    std::exit(faultExitCode);
}

// A memory fault from a stack overflow needs a stack of its own to be handled on.
constexpr std::size_t faultStackBytes = 256 * 1024;
alignas(16) std::array<char, faultStackBytes> faultStack;

void setUpFaultStack() {
    stack_t stack{};
    stack.ss_sp = faultStack.data();
    stack.ss_size = faultStack.size();
    sigaltstack(&stack, nullptr);
}

void installHandler(int signal, void (*handler)(int, siginfo_t*, void*), int flags = 0) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | flags;
    sigfillset(&action.sa_mask); // no other fault may cut into a handler at work
    sigaction(signal, &action, nullptr);
}

} // namespace

void setTrapSetting() {
    std::feclearexcept(FE_ALL_EXCEPT);
    fedisableexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

void installFaultHandlers() {
    // A hang-up (the terminal closed) ends the program like a termination request.
    for (const int signal : faultSignals) {
        installHandler(signal, onFault);
    }
    setUpFaultStack();
    installHandler(SIGSEGV, onCardConfigFault, SA_ONSTACK);
}

void deferStopSignalsToLoopEnd() {
    loopWatching = 1;
}

void runDeferredFault() {
    loopWatching = 0;
    if (deferredSignal == 0) {
        return;
    }
    // As inside a handler, no further signal cuts into the report; a hang-up
    // during its key wait ends the wait by the end of the input.
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : faultSignals) {
        sigaddset(&blocked, signal);
    }
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    enterFaultHandler();
    disableInterrupts();
    reportFault(deferredSignal, deferredLocation);
}

void reportCheckpoint() {
    if (checkpoint > 0) {
        std::printf("\n>>> Halted at checkpoint %d\n", checkpoint.load());
        std::printf("(press Enter)\n");
        std::fflush(stdout);
        waitForKey();
    }
}

void reportHostAudioFault(const std::string& message) {
    disableInterrupts();
    stopCardAndCleanUp(false);
    giveTerminalBack();
    std::fputs(message.c_str(), stdout);
    std::fflush(stdout);
    writeSettings();
    std::exit(faultExitCode);
}
