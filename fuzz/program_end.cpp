#include "program_end.h"

#include <csetjmp>
#include <csignal>
#include <cstdlib>

// The fuzz targets link with -Wl,--wrap=exit: every call of exit() in the
// program's code (and in the fuzzing engine) comes here first.
extern "C" [[noreturn]] void __real_exit(int code);

namespace {

sigjmp_buf endPoint;
volatile std::sig_atomic_t bodyRunning = 0;
struct sigaction engineSegvAction {}; // the fuzzing engine's, which reports a crash

void jumpBack() {
    bodyRunning = 0;
    siglongjmp(endPoint, 1);
}

// A SIGSEGV the program raised itself (its card-configuration fault) is an
// end of the program; one the kernel sent for a bad access is a finding and
// goes to the engine's handler, which reports it with the input.
void onSegv(int signalNumber, siginfo_t* info, void* context) {
    if (bodyRunning && info->si_code <= 0) {
        jumpBack();
    }
    if (engineSegvAction.sa_flags & SA_SIGINFO) {
        engineSegvAction.sa_sigaction(signalNumber, info, context);
    } else if (engineSegvAction.sa_handler != SIG_IGN && engineSegvAction.sa_handler != SIG_DFL) {
        engineSegvAction.sa_handler(signalNumber);
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

} // namespace

extern "C" [[noreturn]] void __wrap_exit(int code) {
    if (bodyRunning) {
        jumpBack();
    }
    __real_exit(code);
}

bool endsTheProgram(const std::function<void()>& body) {
    struct sigaction action {};
    action.sa_sigaction = onSegv;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &engineSegvAction);
    bool ended = true;
    if (sigsetjmp(endPoint, 1) == 0) {
        bodyRunning = 1;
        body();
        bodyRunning = 0;
        ended = false;
    }
    sigaction(SIGSEGV, &engineSegvAction, nullptr);
    return ended;
}
