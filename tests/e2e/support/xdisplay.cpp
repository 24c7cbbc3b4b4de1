/*
 * Starts a private Xvfb server and stops it, runs X helper programs against it, and reads window
 * pictures back as pixels. The VirtualDisplay constructor forks Xvfb with -displayfd pointing at a
 * pipe, then reads the display number Xvfb writes there and keeps it as ":N"; ok() stays false
 * when any step fails. runX finds a helper on PATH and runs it with DISPLAY set to that name.
 * findWindow polls xdotool until a title matches, and captureWindow has import write a PPM file
 * that parsePpm turns into an Image.
 */
#include "e2e/support/xdisplay.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "e2e/support/process.h"

namespace testx {

namespace {

constexpr auto serverStartLimit = std::chrono::seconds(15);

// Reads the display number Xvfb writes to the -displayfd pipe, within the time limit.
std::string readDisplayNumber(int pipeEnd) {
    std::string text;
    // The time left is recomputed before each poll, so several short reads still share one
    // 15-second budget.
    const auto deadline = std::chrono::steady_clock::now() + serverStartLimit;
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return "";
        }
        pollfd waitFor{pipeEnd, POLLIN, 0};
        const int ready = poll(&waitFor, 1, static_cast<int>(left.count()));
        // A signal that interrupted poll is not a failure; the wait resumes with the time that is
        // left.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return "";
        }
        char buffer[32];
        const ssize_t got = read(pipeEnd, buffer, sizeof buffer);
        // Zero means every writer closed the pipe, as when Xvfb exited or its exec failed.
        if (got <= 0) {
            return "";
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    // For example "99\n" gives "99"; bytes after the first newline are dropped.
    return text.substr(0, text.find('\n'));
}

// Parses a binary PPM (P6, maxval 255).
std::optional<Image> parsePpm(const std::string& bytes) {
    size_t pos = 0;
    // Skips blanks and '#' comments up to their newline, then returns the next run of non-blank
    // bytes; at the end of the data the token is empty.
    auto nextToken = [&]() {
        while (pos < bytes.size() &&
               (std::isspace(static_cast<unsigned char>(bytes[pos])) || bytes[pos] == '#')) {
            if (bytes[pos] == '#') {
                pos = bytes.find('\n', pos);
            } else {
                ++pos;
            }
        }
        const size_t start = pos;
        while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos]))) {
            ++pos;
        }
        return bytes.substr(start, pos - start);
    };
    if (nextToken() != "P6") {
        return std::nullopt;
    }
    Image image;
    image.width = std::atoi(nextToken().c_str());
    image.height = std::atoi(nextToken().c_str());
    // atoi gives 0 for a missing or non-numeric token, so such a header fails these checks.
    if (std::atoi(nextToken().c_str()) != 255 || image.width <= 0 || image.height <= 0) {
        return std::nullopt;
    }
    ++pos; // the single blank after the header
    // Three bytes per pixel: a 4x2 picture needs 24 bytes after the header; extra trailing bytes
    // are ignored.
    const size_t size = static_cast<size_t>(image.width) * image.height * 3;
    if (bytes.size() < pos + size) {
        return std::nullopt;
    }
    image.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                     bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
    return image;
}

} // namespace

VirtualDisplay::VirtualDisplay(int width, int height) {
    const std::string xvfb = findProgram("Xvfb");
    int numberPipe[2];
    // O_CLOEXEC keeps both pipe ends out of any program this process starts.
    if (xvfb.empty() || pipe2(numberPipe, O_CLOEXEC) != 0) {
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(numberPipe[1]);
    server_ = fork();
    if (server_ == 0) {
        // A process group of its own lets the destructor signal the server and anything it starts
        // with one kill.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL); // no server outlives a crashed test

        // Only the write end loses close-on-exec, so Xvfb inherits it under the number passed to
        // -displayfd while the read end closes at exec.
        fcntl(numberPipe[1], F_SETFD, 0); // this end goes to Xvfb
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
              "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Without closing its own write end, the parent would wait out the whole limit after a server
    // died.
    close(numberPipe[1]);
    if (server_ > 0) {
        const std::string number = readDisplayNumber(numberPipe[0]);
        if (!number.empty()) {
            name_ = ":" + number;
        }
    }
    close(numberPipe[0]);
}

VirtualDisplay::~VirtualDisplay() {
    if (server_ > 0) {
        // The group is signalled first, then the process itself, so the server gets SIGTERM even
        // when the group signal misses it.
        kill(-server_, SIGTERM);
        kill(server_, SIGTERM);
        int status = 0;
        // Polls up to 50 times 100 ms, five seconds, before SIGKILL; the blocking waitpid then
        // reaps the process.
        for (int i = 0; i < 50 && waitpid(server_, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (waitpid(server_, &status, WNOHANG) == 0) {
            kill(server_, SIGKILL);
            waitpid(server_, &status, 0);
        }
    }
}

Rgb Image::at(int x, int y) const {
    // No bounds check, so x and y must lie inside the picture; for width 4, pixel (1,2) starts at
    // byte (2*4+1)*3 = 27.
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The <= lets a trailing ':' give a last empty entry, which is tried as "/" + name.
    while (start <= directories.size()) {
        const size_t end = std::min(directories.find(':', start), directories.size());
        const std::string candidate = directories.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

int runX(const VirtualDisplay& display, const std::vector<std::string>& arguments,
         std::string* output, std::chrono::milliseconds timeLimit) {
    if (arguments.empty()) {
        return -1;
    }
    testprocess::ProgramRun run;
    run.binary = findProgram(arguments[0]);
    if (run.binary.empty()) {
        return -1;
    }
    run.arguments.assign(arguments.begin() + 1, arguments.end());
    run.environment["DISPLAY"] = display.name();
    run.timeLimit = timeLimit;
    const testprocess::ProgramResult result = testprocess::runProgram(run);
    if (output != nullptr) {
        *output = result.standardOutput;
    }
    if (result.exitCode != 0) {
        std::fprintf(stderr, "%s failed: %s\n", arguments[0].c_str(),
                     testprocess::describe(result).c_str());
    }
    // A nonzero exit code is returned as it is; only a time-out or death by signal becomes -1.
    return result.timedOut || result.signal != 0 ? -1 : result.exitCode;
}

std::optional<std::string> findWindow(const VirtualDisplay& display, const std::string& title,
                                      std::chrono::milliseconds timeLimit) {
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    do {
        std::string ids;
        // The ^ and $ anchors make xdotool match the whole title, not any title containing it.
        if (runX(display, {"xdotool", "search", "--name", "^" + title + "$"}, &ids) == 0 &&
            !ids.empty()) {
            return ids.substr(0, ids.find('\n'));
        }
        // The do-while tries at least once even with a zero limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::optional<Image> captureWindow(const VirtualDisplay& display, const std::string& windowId,
                                   const std::filesystem::path& scratchDirectory) {
    const std::filesystem::path picture = scratchDirectory / ("window-" + windowId + ".ppm");
    // -depth 8 makes import write maxval 255, the only value parsePpm accepts.
    if (runX(display, {"import", "-window", windowId, "-depth", "8", "ppm:" + picture.string()}) !=
        0) {
        return std::nullopt;
    }
    std::ifstream in(picture, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parsePpm(bytes);
}

testprocess::ProgramRun quorlexOnDisplay(const VirtualDisplay& display,
                                         const std::filesystem::path& folder,
                                         const std::vector<std::string>& arguments) {
    testprocess::ProgramRun run;
    run.binary = QUORLEX_BINARY;
    run.arguments = arguments;
    run.workingDirectory = folder.string();
    run.environment["DISPLAY"] = display.name();
    run.environment["WAYLAND_DISPLAY"] = std::nullopt;
    run.environment["SDL_VIDEODRIVER"] = std::nullopt;
    run.environment["BLASTER"] = "A220 I5 D1 H5 T6";
    return run;
}

} // namespace testx
