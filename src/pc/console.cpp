#include "pc/console.h"

#include "pc/text_screen.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int enterKey = 13;

termios savedMode{};
volatile std::sig_atomic_t rawModeOn = 0;
bool terminalGuarded = false;

// Gives the terminal back, then lets the signal end the process as it would have.
void restoreTerminalAndEnd(int signal) {
    restoreConsoleMode();
    leaveTextScreenFromSignal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void guardTerminalModes() {
    if (terminalGuarded) {
        return;
    }
    terminalGuarded = true;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGFPE, SIGILL}) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_DFL) {
            struct sigaction guard {};
            guard.sa_handler = restoreTerminalAndEnd;
            sigfillset(&guard.sa_mask);
            sigaction(signal, &guard, nullptr);
        }
    }
}

// Characters arrive one at a time, unechoed, with Enter as 13 (no CR to LF
// translation). Ctrl+C still raises SIGINT, the keyboard interrupt of the
// fault handlers.
void holdConsoleRaw() {
    if (rawModeOn || tcgetattr(STDIN_FILENO, &savedMode) != 0) {
        return;
    }
    guardTerminalModes();
    termios raw = savedMode;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_iflag &= ~(ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        rawModeOn = 1;
    }
}

void restoreConsoleMode() {
    if (rawModeOn) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
        rawModeOn = 0;
    }
}

bool keyPromptIsSeen() {
    // Output going to a file or a pipe shows no one what key is asked for,
    // while a keyboard on the terminal would wait for it for ever.
    return isatty(STDOUT_FILENO) == 1 || isatty(STDIN_FILENO) != 1;
}

int readConsoleKey() {
    // Outside a held raw mode, the terminal is raw for this one key only.
    const bool rawForThisKey = !rawModeOn && isatty(STDIN_FILENO) == 1;
    if (rawForThisKey) {
        holdConsoleRaw();
    }
    unsigned char key = 0;
    ssize_t count;
    do {
        count = read(STDIN_FILENO, &key, 1);
    } while (count < 0 && errno == EINTR);
    if (rawForThisKey) {
        restoreConsoleMode();
    }
    if (count != 1) {
        return enterKey; // end of input, or no input at all
    }
    // A line end from a file or a pipe is Enter, and so is an Enter typed
    // ahead while the terminal was still in its own mode (it turned it into a
    // line feed).
    return key == '\n' ? enterKey : key;
}

void waitForKey() {
    if (keyPromptIsSeen()) {
        readConsoleKey();
    }
}
