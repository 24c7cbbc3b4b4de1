/*
 * Starts a private Xvfb server and runs X clients against it. The constructor polls the server's
 * output until it learns the display number, and that number becomes name_. Every client run,
 * including the xdotool window search and key presses, goes through runClient, which sets DISPLAY
 * to name_. The server stays up as long as server_ holds it.
 */
#include "e2e/support/display.h"

#include <stdexcept>
#include <thread>

namespace testprocess {

namespace {

const std::string xvfbBinary = "/usr/bin/Xvfb";
const std::string xdotoolBinary = "/usr/bin/xdotool";
constexpr auto serverStartLimit = std::chrono::seconds(10);

} // namespace

VirtualDisplay::VirtualDisplay(int width, int height) {
    ProgramRun run;
    run.binary = xvfbBinary;
    // -displayfd 1: the server takes the first free display and writes its
    // number to its standard output once it accepts clients.
    run.arguments = {"-displayfd",
                     "1",
                     "-screen",
                     "0",
                     std::to_string(width) + "x" + std::to_string(height) + "x24",
                     "-nolisten",
                     "tcp"};
    server_ = std::make_unique<RunningProgram>(run);
    const auto deadline = std::chrono::steady_clock::now() + serverStartLimit;
    // Polls every 20 ms. The number only counts once a newline follows it, so a partial write is
    // not read; output "3\n" gives name ":3". The loop throws when the server has ended or 10 s
    // have passed.
    for (;;) {
        const std::string output = server_->outputSoFar();
        if (output.find('\n') != std::string::npos) {
            name_ = ":" + output.substr(0, output.find('\n'));
            return;
        }
        if (server_->hasEnded() || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("Xvfb did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

VirtualDisplay::~VirtualDisplay() = default; // the server is killed with its RunningProgram

ProgramResult VirtualDisplay::runClient(const std::string& binary,
                                        const std::vector<std::string>& arguments,
                                        std::chrono::milliseconds timeLimit) const {
    ProgramRun run;
    run.binary = binary;
    run.arguments = arguments;
    run.environment["DISPLAY"] = name_;
    run.timeLimit = timeLimit;
    return runProgram(run);
}

std::string VirtualDisplay::waitForWindow(pid_t pid, std::chrono::milliseconds timeLimit) const {
    const ProgramResult result =
        runClient(xdotoolBinary,
                  {"search", "--sync", "--onlyvisible", "--pid", std::to_string(pid)}, timeLimit);
    // The --sync search waits until a matching window exists, so a nonzero exit here means the
    // time limit ran out or xdotool failed; either way the result is empty.
    if (result.exitCode != 0) {
        return {};
    }
    // When several windows match, only the first id line is kept.
    return result.standardOutput.substr(0, result.standardOutput.find('\n'));
}

bool VirtualDisplay::pressKeys(const std::string& keys) const {
    // The limit is a fixed 10 s, and the result is true only when xdotool exits with 0.
    return runClient(xdotoolBinary, {"key", keys}, std::chrono::seconds(10)).exitCode == 0;
}

} // namespace testprocess
