#include "pc/console.h"

#include "textui_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <thread>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

TEST(ConsoleKeys, BytesOfAPipeAreKeysAndALineEndIsEnter) {
    KeyPipe keys;
    keys.send("a\nb\r");
    keys.closeKeys();
    EXPECT_EQ(readConsoleKey(), 'a');
    EXPECT_EQ(readConsoleKey(), 13);
    EXPECT_EQ(readConsoleKey(), 'b');
    EXPECT_EQ(readConsoleKey(), 13);
}

TEST(ConsoleKeys, EveryWaitEndsAtTheEndOfInput) {
    KeyPipe keys;
    keys.closeKeys();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(readConsoleKey(), 13);
    }
    waitForKey();
}

TEST(ConsoleKeys, AClosedStandardInputCountsAsItsEnd) {
    const int saved = dup(STDIN_FILENO);
    close(STDIN_FILENO);
    EXPECT_EQ(readConsoleKey(), 13);
    dup2(saved, STDIN_FILENO);
    close(saved);
}

// A pseudo-terminal as standard input, in its normal (cooked, echoing) mode.
class TerminalInput {
public:
    TerminalInput() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        grantpt(master_);
        unlockpt(master_);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave_, 0);
        saved_ = dup(STDIN_FILENO);
        dup2(slave_, STDIN_FILENO);
    }
    ~TerminalInput() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
        close(slave_);
        close(master_);
    }
    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

    void type(const char* keys) { ASSERT_GT(write(master_, keys, strlen(keys)), 0); }
    // Whatever the terminal has echoed back within a short time.
    std::string echoed() {
        std::string out;
        pollfd ready{master_, POLLIN, 0};
        while (poll(&ready, 1, 100) > 0) {
            char buffer[64];
            const ssize_t count = read(master_, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            out.append(buffer, static_cast<std::size_t>(count));
        }
        return out;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    int saved_ = -1;
};

TEST(ConsoleKeys, ATerminalGivesRawKeysWithoutEchoAndGetsItsModeBack) {
    TerminalInput terminal;
    termios before{};
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);
    // Typed ahead in the normal mode: the terminal has already turned Enter
    // into a line feed, and the keys wait for the line end.
    terminal.type("q\r");
    terminal.echoed(); // the cooked mode echoes what was typed ahead
    EXPECT_EQ(readConsoleKey(), 'q');
    EXPECT_EQ(readConsoleKey(), 13);
    // The key comes while the read waits, that is once the terminal is raw;
    // typed earlier, the normal mode would echo it before the read begins.
    std::future<int> key = std::async(std::launch::async, readConsoleKey);
    for (termios now{}; tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & ICANON);) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    terminal.type("z");
    EXPECT_EQ(key.get(), 'z');
    EXPECT_EQ(terminal.echoed(), "") << "keys read raw are not echoed";

    termios after{};
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(ConsoleKeys, AHeldRawModeLastsUntilItIsRestored) {
    TerminalInput terminal;
    termios before{};
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &before), 0);
    holdConsoleRaw();
    terminal.type("k\r");
    EXPECT_EQ(terminal.echoed(), "") << "typed ahead while held: no echo";
    EXPECT_EQ(readConsoleKey(), 'k');
    termios during{};
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &during), 0);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO)) << "still raw between keys";
    EXPECT_EQ(readConsoleKey(), 13);
    restoreConsoleMode();
    termios after{};
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(ConsoleKeys, ATerminationWhileRawGivesTheTerminalItsModeBackFirst) {
    TerminalInput terminal;
    termios before{};
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &before), 0);
    const pid_t child = fork();
    if (child == 0) {
        holdConsoleRaw();
        raise(SIGTERM);
        _exit(0); // not reached: the termination still ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    termios after{};
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

} // namespace
