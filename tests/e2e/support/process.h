// Runs a real binary for a whole-program test: arguments, environment,
// working directory and standard input in; exit code, signal, standard
// output and standard error out. Every run has a time limit, after which the
// program (and anything it started in its process group) is killed.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testprocess {

struct ProgramRun {
    std::string binary;
    std::vector<std::string> arguments; // without the program name
    // Variables set (or, with no value, removed) on top of the test's own environment.
    std::map<std::string, std::optional<std::string>> environment;
    std::string workingDirectory; // empty: the test's own
    std::string standardInput;    // given as a file, so the program sees its end
    std::chrono::milliseconds timeLimit{std::chrono::seconds(30)};
};

struct ProgramResult {
    int exitCode = -1;     // when the program exited
    int signal = 0;        // when a signal ended it
    bool timedOut = false; // killed at the time limit
    std::string standardOutput;
    std::string standardError;
};

// A program running in the background, for tests that act on it while it
// runs (keys, signals). The destructor kills it if it is still running.
class RunningProgram {
public:
    explicit RunningProgram(const ProgramRun& run);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }
    bool hasEnded();
    // Sends signal to the program alone.
    void sendSignal(int signal);
    // Waits for the end, at most timeLimit; then kills it. Collects the output.
    ProgramResult wait(std::chrono::milliseconds timeLimit);

private:
    void reap(int status);
    void killGroup();

    pid_t pid_ = -1;
    int outputFile_ = -1;
    int errorFile_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

// Starts the program and waits for its end within run.timeLimit.
ProgramResult runProgram(const ProgramRun& run);

// Printable form of a result for failure messages.
std::string describe(const ProgramResult& result);

} // namespace testprocess
