// The start-up notices through the real binary: which notices a run shows,
// that no notice or key wait can hang a run without a keyboard, and how the
// not-found notice looks in a real terminal.
#include "e2e/support/fault_runs.h"
#include "e2e/support/files.h"
#include "e2e/support/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class Notices : public ::testing::Test {
protected:
    testprocess::ProgramRun run() {
        testprocess::ProgramRun run = faultruns::quorlexRun(directory_.path());
        run.environment["SDL_VIDEODRIVER"] = "offscreen";
        return run;
    }
    // Lets the program run for a while, then stops it as the terminal would.
    testprocess::ProgramResult runThenInterrupt(const testprocess::ProgramRun& run,
                                                std::chrono::milliseconds runTime) {
        testprocess::RunningProgram program(run);
        std::this_thread::sleep_for(runTime);
        EXPECT_FALSE(program.hasEnded()) << "the program should still be running";
        program.sendSignal(SIGTERM);
        return program.wait(20s);
    }
    bool settingsWritten() const {
        return std::filesystem::exists(directory_.path() / "quorlex.ini");
    }
    testfiles::TempDir directory_;
};

TEST_F(Notices, QuietRunWithoutSettingsShowsOnlyTheNotFoundNoticeThenRuns) {
    testprocess::ProgramRun quiet = run();
    quiet.arguments = {"-q"};
    const testprocess::ProgramResult result = runThenInterrupt(quiet, 3s);
    const std::string& out = result.standardOutput;
    ASSERT_EQ(out.substr(0, faultruns::notFoundNotice.size()), faultruns::notFoundNotice)
        << testprocess::describe(result);
    EXPECT_TRUE(faultruns::endsWithGeneralFaultReport(out)) << testprocess::describe(result);
    EXPECT_EQ(out.find("QUORLEX aborted"), faultruns::notFoundNotice.size())
        << "nothing but the notice before the report";
    EXPECT_EQ(out.find("Welcome"), std::string::npos);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(settingsWritten());
}

TEST_F(Notices, AtTheEndOfInputEveryNoticeGoesOnByItself) {
    // No settings file and no quiet switch: the not-found notice, then the
    // welcome notice with its five-second countdown.
    const testprocess::ProgramResult result = runThenInterrupt(run(), 12s);
    const std::string& out = result.standardOutput;
    const auto welcome = out.find(faultruns::welcomeFirstLine);
    EXPECT_EQ(out.find(faultruns::notFoundNotice), 0u) << testprocess::describe(result);
    ASSERT_NE(welcome, std::string::npos) << testprocess::describe(result);
    EXPECT_NE(out.find("Seconds to start : 5\nPress ENTER to continue\n", welcome),
              std::string::npos);
    EXPECT_EQ(result.exitCode, 1) << testprocess::describe(result);
}

TEST_F(Notices, AClosedStandardInputHangsNothing) {
    // The shell closes the program's standard input before it starts.
    testprocess::ProgramRun closed = run();
    closed.binary = "/bin/sh";
    closed.arguments = {"-c", "exec \"$0\" -q <&-", QUORLEX_BINARY};
    const testprocess::ProgramResult result = runThenInterrupt(closed, 3s);
    EXPECT_EQ(result.standardOutput.find(faultruns::notFoundNotice), 0u)
        << testprocess::describe(result);
    EXPECT_EQ(result.exitCode, 1) << testprocess::describe(result);
    EXPECT_TRUE(settingsWritten());
}

// --- in a real terminal ------------------------------------------------------------------------

// A tmux server of the test's own, with one window of 100 x 30 characters.
class Tmux {
public:
    explicit Tmux(const std::filesystem::path& directory)
        : socket_((directory / "tmux.socket").string()) {}
    ~Tmux() { tmux({"kill-server"}); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    testprocess::ProgramResult tmux(const std::vector<std::string>& arguments) const {
        testprocess::ProgramRun run;
        run.binary = "/usr/bin/tmux";
        run.arguments = {"-S", socket_};
        run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
        run.environment["TMUX"] = std::nullopt;
        run.timeLimit = 10s;
        return testprocess::runProgram(run);
    }
    std::string screen() const { return tmux({"capture-pane", "-p", "-t", "t"}).standardOutput; }
    // Waits until the screen does (or does not) show text; returns the last screen.
    std::string waitForScreen(const std::string& text, bool shown) const {
        std::string last;
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            last = screen();
            if ((last.find(text) != std::string::npos) == shown) {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        return last;
    }

private:
    std::string socket_;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// The program runs under tmux, not under the test: its end shows in /proc.
// (tmux itself may only notice later, when nothing holds the terminal open.)
bool waitForEnd(int pid) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string fields;
        if (!std::getline(stat, fields)) {
            return true; // gone
        }
        const auto state = fields.find(") ");
        if (state != std::string::npos && fields[state + 2] == 'Z') {
            return true; // exited, not yet collected
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Starts command in a new 100 x 30 tmux window "t" of terminal, in the test's
// folder, with the run environment of these tests and the extra variables.
testprocess::ProgramResult startInTerminal(const Tmux& terminal,
                                           const std::filesystem::path& directory,
                                           const std::vector<std::string>& variables,
                                           const std::string& command) {
    std::vector<std::string> arguments = {"new-session", "-d",
                                          "-s",          "t",
                                          "-x",          "100",
                                          "-y",          "30",
                                          "-c",          directory.string(),
                                          "-e",          "BLASTER=A220 I5 D1 H5 T6",
                                          "-e",          "SDL_AUDIODRIVER=dummy",
                                          "-e",          "SDL_VIDEODRIVER=offscreen"};
    for (const std::string& variable : variables) {
        arguments.insert(arguments.end(), {"-e", variable});
    }
    arguments.push_back(command);
    const testprocess::ProgramResult started = terminal.tmux(arguments);
    terminal.tmux({"set-option", "-t", "t", "remain-on-exit", "on"});
    return started;
}

int panePid(const Tmux& terminal) {
    const std::string pid =
        terminal.tmux({"display-message", "-p", "-t", "t", "#{pane_pid}"}).standardOutput;
    return pid.empty() ? -1 : std::stoi(pid);
}

TEST_F(Notices, InATerminalTheNotFoundNoticeIsAFramedWindowAndEnterContinues) {
    Tmux terminal(directory_.path());
    const std::string command = std::string("exec ") + QUORLEX_BINARY + " -q";
    const auto started = startInTerminal(terminal, directory_.path(), {"LANG=C.UTF-8"}, command);
    ASSERT_EQ(started.exitCode, 0) << testprocess::describe(started);

    const std::string notice = terminal.waitForScreen("Press ENTER to continue", true);
    const std::vector<std::string> rows = linesOf(notice);
    ASSERT_GE(rows.size(), 24u) << notice;
    // Screen rows 5 to 19, columns 15 to 65: the frame, the title, the text.
    const std::string top = rows[4];
    EXPECT_EQ(top.find("┌"), 14u) << notice;
    EXPECT_NE(top.find("┐"), std::string::npos) << notice;
    EXPECT_EQ(rows[18].find("└"), 14u) << notice;
    EXPECT_EQ(rows[9].find("│"), 14u) << notice;
    EXPECT_NE(rows[5].find("QUORLEX 2.21"), std::string::npos) << notice;
    EXPECT_NE(rows[7].find("The QUORLEX.INI file was not found in"), std::string::npos) << notice;
    EXPECT_NE(rows[21].find("Press ENTER to continue"), std::string::npos) << notice;

    terminal.tmux({"send-keys", "-t", "t", "Enter"});
    const std::string after = terminal.waitForScreen("QUORLEX.INI", false);
    EXPECT_EQ(after.find("QUORLEX.INI"), std::string::npos) << after;

    // The program now runs; a termination request reports and waits for Enter.
    const std::string pid =
        terminal.tmux({"display-message", "-p", "-t", "t", "#{pane_pid}"}).standardOutput;
    ASSERT_FALSE(pid.empty());
    std::this_thread::sleep_for(1s);
    kill(std::stoi(pid), SIGTERM);
    const std::string report = terminal.waitForScreen("(press Enter to continue)", true);
    EXPECT_NE(report.find("QUORLEX aborted...not a floating point exception,"), std::string::npos)
        << report;
    terminal.tmux({"send-keys", "-t", "t", "Enter"});
    EXPECT_TRUE(waitForEnd(std::stoi(pid))) << terminal.screen();
    EXPECT_TRUE(settingsWritten());
}

TEST_F(Notices, UnderTheCLocaleTheTerminalGetsPlainAsciiFrames) {
    Tmux terminal(directory_.path());
    // The program starts once every byte it writes is being copied to a file.
    const std::string command =
        std::string("while [ ! -e go ]; do sleep 0.1; done; exec ") + QUORLEX_BINARY + " -q";
    const auto started = startInTerminal(terminal, directory_.path(), {"LC_ALL=C"}, command);
    ASSERT_EQ(started.exitCode, 0) << testprocess::describe(started);
    const std::string written = (directory_.path() / "written.bin").string();
    ASSERT_EQ(terminal.tmux({"pipe-pane", "-o", "-t", "t", "cat > '" + written + "'"}).exitCode, 0);
    testfiles::writeFile(directory_.path() / "go", "");

    const std::string notice = terminal.waitForScreen("Press ENTER to continue", true);
    const std::vector<std::string> rows = linesOf(notice);
    ASSERT_GE(rows.size(), 24u) << notice;
    EXPECT_EQ(rows[4].find("+-----"), 14u) << notice;
    EXPECT_EQ(rows[9].find("|"), 14u) << notice;
    EXPECT_NE(rows[7].find("The QUORLEX.INI file was not found in"), std::string::npos) << notice;
    terminal.tmux({"send-keys", "-t", "t", "Enter"});
    terminal.waitForScreen("QUORLEX.INI", false);

    const int pid = panePid(terminal);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(1s);
    kill(pid, SIGTERM);
    terminal.waitForScreen("(press Enter to continue)", true);
    terminal.tmux({"send-keys", "-t", "t", "Enter"});
    EXPECT_TRUE(waitForEnd(pid)) << terminal.screen();
    terminal.tmux({"pipe-pane", "-t", "t"}); // closes the copy

    std::string bytes;
    for (int tries = 0; tries < 20 && bytes.find("press Enter") == std::string::npos; ++tries) {
        std::this_thread::sleep_for(100ms);
        bytes = testfiles::readFile(written);
    }
    EXPECT_NE(bytes.find("The QUORLEX.INI file was not found in"), std::string::npos);
    EXPECT_NE(bytes.find("+-----"), std::string::npos);
    size_t above = 0;
    for (const char byte : bytes) {
        above += static_cast<unsigned char>(byte) > 0x7F;
    }
    EXPECT_EQ(above, 0u) << "bytes above 0x7F in " << bytes.size() << " bytes written";
}

TEST_F(Notices, WithOutputToAFileTheNoticeIsWrittenAndNoKeyAwaited) {
    Tmux terminal(directory_.path());
    // The keyboard is the terminal's; only the output goes to a file.
    const std::string command = std::string("exec ") + QUORLEX_BINARY + " -q > out.txt";
    const auto started = startInTerminal(terminal, directory_.path(), {"LANG=C.UTF-8"}, command);
    ASSERT_EQ(started.exitCode, 0) << testprocess::describe(started);
    const int pid = panePid(terminal);
    ASSERT_GT(pid, 0);
    // Past the notice, in the main loop: a termination request ends the run
    // with the report, again without waiting for a key no one is asked for.
    std::this_thread::sleep_for(3s);
    kill(pid, SIGTERM);
    EXPECT_TRUE(waitForEnd(pid)) << "the program waits for a key";
    const std::string out = testfiles::readFile(directory_.path() / "out.txt");
    EXPECT_EQ(out.substr(0, faultruns::notFoundNotice.size()), faultruns::notFoundNotice) << out;
    EXPECT_NE(out.find("QUORLEX aborted"), std::string::npos) << out;
    EXPECT_TRUE(settingsWritten());
}

} // namespace
