#include "e2e/support/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testprocess {

namespace {

// An unnamed file that disappears with its last descriptor; closed on exec,
// so that only the dup2 copies reach the program.
int makeScratchFile() {
    char pattern[] = "/tmp/quorlex-run-XXXXXX";
    const int file = mkostemp(pattern, O_CLOEXEC);
    if (file < 0) {
        throw std::runtime_error("cannot create a scratch file");
    }
    unlink(pattern);
    return file;
}

// Reads from the start without moving the file offset, which the program's
// own descriptor shares.
std::string readAll(int file) {
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t got = pread(file, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<size_t>(got));
        at += got;
    }
}

// Leaks that a sanitizer build reports at exit but that are not the
// program's own (system libraries SDL loads), listed beside this file.
const std::string leakSuppressions =
    (std::filesystem::path(__FILE__).parent_path() / "lsan-suppressions.txt").string();

// The environment the program gets, built before fork so that the child
// only has to call async-signal-safe functions.
std::vector<std::string> buildEnvironment(const ProgramRun& run) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        variables[text.substr(0, equals)] =
            equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    // In a sanitizer build: the suppressions used are not listed in the
    // program's output, and a floating-point fault signal that comes before
    // the program's own handlers takes its standard action, as it does
    // without the sanitizer.
    std::string& leakOptions = variables["LSAN_OPTIONS"];
    leakOptions += (leakOptions.empty() ? "" : ":") +
                   ("suppressions=" + leakSuppressions + ":print_suppressions=0");
    std::string& addressOptions = variables["ASAN_OPTIONS"];
    addressOptions += std::string(addressOptions.empty() ? "" : ":") + "handle_sigfpe=0";
    for (const auto& [name, value] : run.environment) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) {
        result.push_back(name + "=" + value);
    }
    return result;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

RunningProgram::RunningProgram(const ProgramRun& run) {
    if (run.inTerminal) {
        std::vector<std::string> argumentTexts{run.binary};
        argumentTexts.insert(argumentTexts.end(), run.arguments.begin(), run.arguments.end());
        std::vector<char*> argv = pointersTo(argumentTexts);
        std::vector<std::string> environmentTexts = buildEnvironment(run);
        std::vector<char*> envp = pointersTo(environmentTexts);
        startInTerminal(run.binary, argv, envp, run.workingDirectory);
        return;
    }
    const int inputFile = makeScratchFile();
    if (write(inputFile, run.standardInput.data(), run.standardInput.size()) !=
        static_cast<ssize_t>(run.standardInput.size())) {
        close(inputFile);
        throw std::runtime_error("cannot write the standard input file");
    }
    lseek(inputFile, 0, SEEK_SET);
    outputFile_ = makeScratchFile();
    errorFile_ = makeScratchFile();

    std::vector<std::string> argumentTexts{run.binary};
    argumentTexts.insert(argumentTexts.end(), run.arguments.begin(), run.arguments.end());
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<std::string> environmentTexts = buildEnvironment(run);
    std::vector<char*> envp = pointersTo(environmentTexts);

    pid_ = fork();
    if (pid_ < 0) {
        close(inputFile);
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // Its own process group, so that a kill at the time limit reaches
        // whatever it started as well.
        setpgid(0, 0);
        // A program that waits for input (a window, a key) must not outlive
        // a test that crashed before it could kill it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        signal(SIGPIPE, SIG_DFL);
        dup2(inputFile, STDIN_FILENO);
        dup2(outputFile_, STDOUT_FILENO);
        dup2(errorFile_, STDERR_FILENO);
        if (!run.workingDirectory.empty() && chdir(run.workingDirectory.c_str()) != 0) {
            _exit(126);
        }
        execve(run.binary.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    setpgid(pid_, pid_); // also here, so that the group exists before any kill
    close(inputFile);
}

void RunningProgram::startInTerminal(const std::string& binary, std::vector<char*>& argv,
                                     std::vector<char*>& envp,
                                     const std::string& workingDirectory) {
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0 ||
        ptsname_r(terminal_, name, sizeof name) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    terminalName_ = name;
    inTerminal_ = true;
    const winsize size{25, 80, 0, 0};
    ioctl(terminal_, TIOCSWINSZ, &size);
    settingsAtStart_ = terminalSettings();

    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // A session of its own whose controlling terminal is the new one, as
        // a terminal window starts its shell.
        setsid();
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        signal(SIGPIPE, SIG_DFL);
        const rlimit noCore{0, 0}; // a death by a signal leaves no core file behind
        setrlimit(RLIMIT_CORE, &noCore);
        const int tty = open(name, O_RDWR);
        if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) {
            _exit(126);
        }
        dup2(tty, STDIN_FILENO);
        dup2(tty, STDOUT_FILENO);
        dup2(tty, STDERR_FILENO);
        if (tty > STDERR_FILENO) {
            close(tty);
        }
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) {
            _exit(126);
        }
        execve(binary.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    terminalReader_ = std::thread(&RunningProgram::readTerminal, this);
}

void RunningProgram::readTerminal() {
    constexpr int pollMs = 50;
    char buffer[4096];
    for (;;) {
        {
            std::lock_guard lock(terminalMutex_);
            if (stopReading_) {
                return;
            }
        }
        pollfd watched{terminal_, POLLIN, 0};
        if (poll(&watched, 1, pollMs) <= 0) {
            continue;
        }
        const ssize_t got = read(terminal_, buffer, sizeof buffer);
        if (got <= 0) {
            // Nobody holds the terminal open (not yet, or no longer).
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::lock_guard lock(terminalMutex_);
        terminalOutput_.append(buffer, static_cast<size_t>(got));
        terminalChanged_.notify_all();
    }
}

// Stops the reader, then takes what the program left in the terminal.
void RunningProgram::stopReadingTerminal() {
    if (!terminalReader_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(terminalMutex_);
        stopReading_ = true;
    }
    terminalReader_.join();
    fcntl(terminal_, F_SETFL, fcntl(terminal_, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    for (ssize_t got; (got = read(terminal_, buffer, sizeof buffer)) > 0;) {
        terminalOutput_.append(buffer, static_cast<size_t>(got));
    }
}

std::string RunningProgram::terminalSettings() const {
    ProgramRun stty;
    stty.binary = "/bin/stty";
    stty.arguments = {"-a", "-F", terminalName_};
    stty.timeLimit = std::chrono::seconds(10);
    return runProgram(stty).standardOutput;
}

std::string RunningProgram::terminalOutput() {
    std::lock_guard lock(terminalMutex_);
    return terminalOutput_;
}

bool RunningProgram::waitForTerminalOutput(const std::string& text,
                                           std::chrono::milliseconds timeLimit) {
    std::unique_lock lock(terminalMutex_);
    return terminalChanged_.wait_for(
        lock, timeLimit, [&] { return terminalOutput_.find(text) != std::string::npos; });
}

void RunningProgram::type(const std::string& keys) {
    if (write(terminal_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
        throw std::runtime_error("cannot type on the terminal");
    }
}

void RunningProgram::closeTerminal() {
    stopReadingTerminal();
    close(terminal_);
    terminal_ = -1;
}

RunningProgram::~RunningProgram() {
    if (!ended_) {
        killGroup();
    }
    stopReadingTerminal();
    if (terminal_ >= 0) {
        close(terminal_);
    }
    if (outputFile_ >= 0) {
        close(outputFile_);
        close(errorFile_);
    }
}

void RunningProgram::reap(int status) {
    ended_ = true;
    status_ = status;
}

bool RunningProgram::hasEnded() {
    if (!ended_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            reap(status);
        }
    }
    return ended_;
}

void RunningProgram::sendSignal(int signal) {
    if (!ended_) {
        kill(pid_, signal);
    }
}

void RunningProgram::killGroup() {
    if (kill(-pid_, SIGKILL) != 0) {
        kill(pid_, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reap(status);
}

ProgramResult RunningProgram::wait(std::chrono::milliseconds timeLimit) {
    ProgramResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    while (!hasEnded()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            killGroup();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status_)) {
        result.exitCode = WEXITSTATUS(status_);
    } else if (WIFSIGNALED(status_)) {
        result.signal = WTERMSIG(status_);
    }
    if (inTerminal_) {
        stopReadingTerminal();
        result.standardOutput = terminalOutput_;
        return result;
    }
    result.standardOutput = readAll(outputFile_);
    result.standardError = readAll(errorFile_);
    return result;
}

ProgramResult runProgram(const ProgramRun& run) {
    RunningProgram program(run);
    return program.wait(run.timeLimit);
}

std::string describe(const ProgramResult& result) {
    return "exit code " + std::to_string(result.exitCode) + ", signal " +
           std::to_string(result.signal) + (result.timedOut ? ", timed out" : "") +
           "\n--- stdout ---\n" + result.standardOutput + "\n--- stderr ---\n" +
           result.standardError;
}

} // namespace testprocess
