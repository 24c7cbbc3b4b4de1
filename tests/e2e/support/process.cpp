#include "e2e/support/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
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
    std::string& leakOptions = variables["LSAN_OPTIONS"];
    leakOptions += (leakOptions.empty() ? "" : ":") + ("suppressions=" + leakSuppressions);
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

RunningProgram::~RunningProgram() {
    if (!ended_) {
        killGroup();
    }
    close(outputFile_);
    close(errorFile_);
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
