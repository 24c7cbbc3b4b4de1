#include "frame/faults.h"

#include "audio/card.h"
#include "config/settings.h"
#include "frame/pipeline.h"
#include "grx/grx.h"
#include "pc/console.h"
#include "pc/interrupts.h"
#include "pc/text_screen.h"

#include <array>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int faultExitCode = 1;
constexpr uint8_t dspExitAutoInit16 = 0xD9;

volatile std::sig_atomic_t faultInProgress = 0;

// Keyboard interrupts and termination requests that arrive while the main loop
// runs would otherwise tear the program down from inside whatever library call
// they interrupted (the graphics library's event wait, most of the time). They
// stop the loop instead, and the report follows at its end.
volatile std::sig_atomic_t loopWatching = 0;
volatile std::sig_atomic_t deferredSignal = 0;
volatile std::sig_atomic_t deferredLocation = 0;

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

[[noreturn]] void waitSaveAndExit() {
    std::fflush(stdout);
    waitForKey();
    writeSettings();
    std::exit(faultExitCode);
}

[[noreturn]] void reportGeneralFault(int location) {
    stopCardAndCleanUp(true);
    takeDownGraphics();
    std::printf("QUORLEX aborted...not a floating point exception,\n");
    std::printf("                  but some other error\n");
    std::printf("Location = %d\n", location);
    std::printf("(press Enter to continue)\n");
    waitSaveAndExit();
}

// Every handler disables interrupts first, so that the card's and the timer's
// handlers no longer change shared state while the program is taken down.
// Nothing enables them again.
void onFault(int signal) {
    const bool stopSignal = signal == SIGINT || signal == SIGTERM;
    if (stopSignal && loopWatching && deferredSignal == 0) {
        disableInterrupts();
        deferredSignal = signal;
        deferredLocation = faultLocation.load();
        eventFlags = stopRequest;
        return;
    }
    // A second one while the first waits for the loop's end is taken at once:
    // the loop may be stuck.
    enterFaultHandler();
    disableInterrupts();
    reportGeneralFault(deferredSignal != 0 ? deferredLocation : faultLocation.load());
}

void onFloatingPointFault(int) {
    enterFaultHandler();
    disableInterrupts();
    setTrapSetting();
    stopCardAndCleanUp(true);
    takeDownGraphics();
    std::printf("QUORLEX aborted due to a floating point exception\n");
    std::printf("Location =%d\n", faultLocation.load());
    std::printf("(press Enter to continue)\n");
    waitSaveAndExit();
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
        reportGeneralFault(faultLocation.load());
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

void installHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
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
    installHandler(SIGABRT, onFault);
    installHandler(SIGFPE, onFloatingPointFault);
    installHandler(SIGILL, onFault);
    installHandler(SIGINT, onFault);
    installHandler(SIGTERM, onFault);

    setUpFaultStack();
    struct sigaction action {};
    action.sa_sigaction = onCardConfigFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigfillset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
}

void deferStopSignalsToLoopEnd() {
    loopWatching = 1;
}

void runDeferredFault() {
    loopWatching = 0;
    if (deferredSignal == 0) {
        return;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    enterFaultHandler();
    disableInterrupts();
    reportGeneralFault(deferredLocation);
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
