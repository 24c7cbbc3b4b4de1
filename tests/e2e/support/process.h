// Runs a real binary for a whole-program test: arguments, environment,
// working directory and standard input in; exit code, signal, standard
// output and standard error out. Every run has a time limit, after which the
// program (and anything it started in its process group) is killed. A run may
// instead be given a pseudo-terminal of its own, as if started from a
// terminal window: its controlling terminal, standard input, output and error.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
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
    // In a pseudo-terminal of 80 x 25 characters; standardInput is then unused
    // (keys are typed), and the terminal's output is the result's standardOutput.
    bool inTerminal = false;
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

    // For a run in a terminal:
    // `stty -a` of the terminal as it was before the program started, and now.
    const std::string& terminalSettingsAtStart() const { return settingsAtStart_; }
    std::string terminalSettings() const;
    // What the terminal has shown since the start.
    std::string terminalOutput();
    // True once the terminal has shown text (since the start), false after timeLimit.
    bool waitForTerminalOutput(const std::string& text, std::chrono::milliseconds timeLimit);
    // Types keys on the terminal's keyboard.
    void type(const std::string& keys);
    // Closes the terminal, as closing its window does: the program gets a hang-up.
    void closeTerminal();

private:
    void startInTerminal(const std::string& binary, std::vector<char*>& argv,
                         std::vector<char*>& envp, const std::string& workingDirectory);
    void readTerminal();
    void stopReadingTerminal();
    void reap(int status);
    void killGroup();

    pid_t pid_ = -1;
    int outputFile_ = -1;
    int errorFile_ = -1;
    bool ended_ = false;
    int status_ = 0;

    bool inTerminal_ = false;
    int terminal_ = -1; // the terminal's controlling side
    std::string terminalName_;
    std::string settingsAtStart_;
    std::thread terminalReader_;
    bool stopReading_ = false;
    std::mutex terminalMutex_; // guards the two below and stopReading_
    std::condition_variable terminalChanged_;
    std::string terminalOutput_;
};

// Starts the program and waits for its end within run.timeLimit.
ProgramResult runProgram(const ProgramRun& run);

// Printable form of a result for failure messages.
std::string describe(const ProgramResult& result);

} // namespace testprocess
