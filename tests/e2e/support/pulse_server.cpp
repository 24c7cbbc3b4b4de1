/*
 * Starts a PulseAudio daemon of its own as a background RunningProgram, shapes its devices through
 * short pactl runs, and plays or records through pacat, all with the client environment that
 * points at the daemon's socket. Sound goes in as samples turned into bytes on pacat's standard
 * input, and comes out as pacat's standard output turned back into samples. start() must answer
 * (ok_) before modules are loaded, and restart() drops every device with the old daemon.
 * PipeFeeder writes a FIFO from its own thread, paced by the clock, and the analysis functions at
 * the end only read the sample vectors they are given.
 */
#include "e2e/support/pulse_server.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <numbers>
#include <poll.h>
#include <unistd.h>

#include "e2e/support/xdisplay.h"

namespace testpulse {

namespace {

using namespace std::chrono_literals;

// start() polls for at most serverStartLimit; each pactl run, and a recorder's end after SIGINT,
// get clientLimit.
constexpr auto serverStartLimit = 15s;
constexpr auto clientLimit = 10s;

// The daemon's socket argument and the clients' PULSE_SERVER both come from here, so a restarted
// daemon listens where the clients already look.
std::string socketPath(const std::filesystem::path& folder) {
    return (folder / "native").string();
}

// The constructor writes autospawn = no into this file, and clients get it through
// PULSE_CLIENTCONFIG, so a client never starts a daemon of its own when this one is down.
std::string clientConfigPath(const std::filesystem::path& folder) {
    return (folder / "client.conf").string();
}

// The bytes of 16-bit samples in the machine's (little-endian) order, and back.
std::string bytesOf(const std::vector<int16_t>& samples) {
    // Copies the samples' memory unchanged, so the bytes are in host order; the streams are
    // declared s16le to pacat and the pipe source.
    return {reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(int16_t)};
}

std::vector<int16_t> samplesOf(const std::string& bytes) {
    // An odd trailing byte is dropped: 5 bytes give 2 samples.
    std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
    return samples;
}

// A pacat run against server: the raw 16-bit mono/multi-channel stream format.
testprocess::ProgramRun pacatRun(const PulseServer& server, const std::string& direction,
                                 const std::string& device, int rateHz, int channels) {
    testprocess::ProgramRun run;
    // direction is "--playback" or "--record"; stdin or stdout of the run carries the raw stream.
    run.binary = testx::findProgram("pacat");
    run.arguments = {direction,
                     "--device=" + device,
                     "--raw",
                     "--format=s16le",
                     "--rate=" + std::to_string(rateHz),
                     "--channels=" + std::to_string(channels)};
    server.addClientEnvironment(run);
    run.timeLimit = std::chrono::minutes(30);
    return run;
}

} // namespace

PulseServer::PulseServer() {
    // Without the tools, no daemon is started and ok_ stays false.
    if (testx::findProgram("pulseaudio").empty() || testx::findProgram("pactl").empty()) {
        std::fprintf(stderr, "pulseaudio or pactl is not installed\n");
        return;
    }
    // The client configuration must exist before start() runs its first pactl.
    testfiles::writeFile(clientConfigPath(folder()), "autospawn = no\n");
    std::filesystem::create_directories(folder() / "runtime");
    start();
}

PulseServer::~PulseServer() = default;

bool PulseServer::restart() {
    // ok_ is cleared first, so a failed new start leaves ok() false.
    ok_ = false;
    daemon_->sendSignal(SIGTERM);
    // wait kills the daemon's process group if it has not ended within 5 s.
    daemon_->wait(5s);
    daemon_.reset();
    std::error_code ignored;
    // The old socket file is removed so the new daemon's module can create it again at the same
    // path; a missing file is no error.
    std::filesystem::remove(socketPath(folder()), ignored);
    start();
    return ok_;
}

void PulseServer::start() {
    testprocess::ProgramRun run;
    run.binary = testx::findProgram("pulseaudio");
    // -n: no configuration script, only the native protocol on our socket.
    // As root a user daemon warns but runs; its home, runtime and state
    // folders all lie in the test's folder, so nothing outside is touched.
    run.arguments = {"-n",
                     "--daemonize=no",
                     "--system=no",
                     "--exit-idle-time=-1",
                     "--disallow-exit",
                     "--use-pid-file=no",
                     "--high-priority=no",
                     "--realtime=no",
                     "--log-target=stderr",
                     "--log-level=warning",
                     "-L",
                     "module-native-protocol-unix auth-anonymous=1 socket=" + socketPath(folder())};
    const std::string home = folder().string();
    run.environment["HOME"] = home;
    run.environment["XDG_RUNTIME_DIR"] = home + "/runtime";
    run.environment["XDG_CONFIG_HOME"] = home + "/config";
    run.environment["XDG_STATE_HOME"] = home + "/state";
    run.environment["PULSE_RUNTIME_PATH"] = home + "/runtime";
    run.environment["PULSE_STATE_PATH"] = home + "/state";
    // A nullopt value erases the variable from the inherited environment, so the daemon sees no
    // session bus and no X display.
    run.environment["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    run.environment["DISPLAY"] = std::nullopt;
    run.timeLimit = std::chrono::hours(1);
    daemon_ = std::make_unique<testprocess::RunningProgram>(run);

    // Asks "pactl info" every 100 ms until it succeeds, the daemon ends, or 15 s pass.
    const auto deadline = std::chrono::steady_clock::now() + serverStartLimit;
    while (std::chrono::steady_clock::now() < deadline && !daemon_->hasEnded()) {
        if (pactl({"info"}) == 0) {
            ok_ = true;
            return;
        }
        std::this_thread::sleep_for(100ms);
    }
    // wait(0ms) kills a daemon still running at once, marked timed out, and collects its standard
    // error for the message.
    std::fprintf(stderr, "the PulseAudio server did not start: %s\n",
                 testprocess::describe(daemon_->wait(0ms)).c_str());
}

void PulseServer::addClientEnvironment(testprocess::ProgramRun& run) const {
    run.environment["PULSE_SERVER"] = "unix:" + socketPath(folder());
    run.environment["PULSE_CLIENTCONFIG"] = clientConfigPath(folder());
    run.environment["PULSE_RUNTIME_PATH"] = (folder() / "runtime").string();
    // Inherited PULSE_SINK and PULSE_SOURCE are erased so that streams follow the defaults set on
    // this server.
    run.environment["PULSE_SINK"] = std::nullopt;
    run.environment["PULSE_SOURCE"] = std::nullopt;
    run.environment["SDL_AUDIODRIVER"] = "pulseaudio";
}

int PulseServer::pactl(const std::vector<std::string>& arguments, std::string* output) const {
    testprocess::ProgramRun run;
    run.binary = testx::findProgram("pactl");
    run.arguments = arguments;
    addClientEnvironment(run);
    run.timeLimit = clientLimit;
    const testprocess::ProgramResult result = testprocess::runProgram(run);
    if (output != nullptr) {
        *output = result.standardOutput;
    }
    // A timeout or a death by a signal gives -1; otherwise the exit code, which is 126 or 127 when
    // the program could not be started in its folder or run.
    return result.timedOut || result.signal != 0 ? -1 : result.exitCode;
}

int PulseServer::loadModule(const std::string& module,
                            const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{"load-module", module};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string index;
    // load-module prints the new index; an empty output counts as a refusal even with exit code 0.
    if (pactl(command, &index) != 0 || index.empty()) {
        std::fprintf(stderr, "the server refused %s\n", module.c_str());
        return -1;
    }
    // atoi stops at the newline: "7\n" gives 7.
    return std::atoi(index.c_str());
}

bool PulseServer::unloadModule(int index) const {
    return pactl({"unload-module", std::to_string(index)}) == 0;
}

int PulseServer::addNullSink(const std::string& name, const std::string& description, int channels,
                             int rateHz) const {
    // A channels value of 2 gets a stereo map; any other value gets the mono map.
    return loadModule("module-null-sink",
                      {"sink_name=" + name, "channels=" + std::to_string(channels),
                       "rate=" + std::to_string(rateHz),
                       channels == 2 ? "channel_map=front-left,front-right" : "channel_map=mono",
                       "sink_properties=\"device.description='" + description + "'\""});
}

int PulseServer::addChannelSink(const std::string& name, const std::string& description,
                                const std::string& master, const std::string& masterChannel) const {
    // remix=no keeps the mono stream on the one master channel instead of spreading it over every
    // channel of master.
    return loadModule("module-remap-sink",
                      {"sink_name=" + name, "master=" + master, "channels=1", "channel_map=mono",
                       "master_channel_map=" + masterChannel, "remix=no",
                       "sink_properties=\"device.description='" + description + "'\""});
}

int PulseServer::addPipeSource(const std::string& name, const std::string& description,
                               const std::filesystem::path& fifoPath, int rateHz) const {
    return loadModule("module-pipe-source",
                      {"source_name=" + name, "file=" + fifoPath.string(), "format=s16le",
                       "rate=" + std::to_string(rateHz), "channels=1",
                       "source_properties=\"device.description='" + description + "'\""});
}

int PulseServer::addSourceFrom(const std::string& name, const std::string& description,
                               const std::string& master) const {
    return loadModule("module-remap-source",
                      {"source_name=" + name, "master=" + master, "channels=1", "channel_map=mono",
                       "source_properties=\"device.description='" + description + "'\""});
}

bool PulseServer::setDefaultSink(const std::string& name) const {
    return pactl({"set-default-sink", name}) == 0;
}

bool PulseServer::setDefaultSource(const std::string& name) const {
    return pactl({"set-default-source", name}) == 0;
}

bool setUpDesk(const PulseServer& server) {
    // Order matters: "desk" must exist before the sinks naming it as master, and
    // "receiver.monitor" before it becomes the default; && stops at the first step that fails.
    return server.addNullSink("desk", "Desk", 2) >= 0 &&
           server.addChannelSink("receiver", "Receiver", "desk", "front-left") >= 0 &&
           server.addChannelSink("speakers", "Speakers", "desk", "front-right") >= 0 &&
           server.setDefaultSource("receiver.monitor") && server.setDefaultSink("speakers");
}

std::unique_ptr<testprocess::RunningProgram> startPlaying(const PulseServer& server,
                                                          const std::string& sink,
                                                          const std::vector<int16_t>& samples,
                                                          int rateHz) {
    testprocess::ProgramRun run = pacatRun(server, "--playback", sink, rateHz, 1);
    // Standard input is a file, so pacat reaches its end and exits once everything is played.
    run.standardInput = bytesOf(samples);
    return std::make_unique<testprocess::RunningProgram>(run);
}

// Recording begins in the constructor, as soon as pacat starts.
Recording::Recording(const PulseServer& server, const std::string& source, int rateHz, int channels)
    : recorder_(std::make_unique<testprocess::RunningProgram>(
          pacatRun(server, "--record", source, rateHz, channels))) {}

std::vector<int16_t> Recording::stop() {
    // SIGINT lets pacat end on its own; if it has not ended within clientLimit it is killed, and
    // what it wrote so far is still read back.
    recorder_->sendSignal(SIGINT);
    const testprocess::ProgramResult result = recorder_->wait(clientLimit);
    return samplesOf(result.standardOutput);
}

PipeFeeder::PipeFeeder(const std::filesystem::path& fifoPath, std::vector<int16_t> samples,
                       int rateHz, double speed) {
    // The server holds the FIFO open for reading, so this does not wait.
    fifo_ = open(fifoPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // Empty samples start no thread, which also keeps run() from taking a modulo by zero.
    if (fifo_ >= 0 && !samples.empty()) {
        thread_ = std::thread(&PipeFeeder::run, this, std::move(samples), rateHz, speed);
    }
}

PipeFeeder::~PipeFeeder() {
    // run() checks stopping_ at each step and while waiting to write, so the join returns within
    // about one step or one 100 ms poll.
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (fifo_ >= 0) {
        close(fifo_);
    }
}

// Steps are absolute times from start, so a late wake-up is caught up by the next step instead of
// drifting.
void PipeFeeder::run(std::vector<int16_t> samples, int rateHz, double speed) {
    const auto start = std::chrono::steady_clock::now();
    size_t next = 0;      // index into samples
    uint64_t written = 0; // samples written since the start
    std::string pending;  // bytes of a partly written step
    for (auto step = start; !stopping_; step += 10ms) {
        std::this_thread::sleep_until(step);
        const double seconds = std::chrono::duration<double>(step - start).count();
        // The count due is cumulative: at 48000 Hz and speed 1.001, one second in gives 48048
        // samples due, about 480 more per 10 ms step.
        const auto due = static_cast<uint64_t>(seconds * rateHz * speed);
        for (; written < due; ++written) {
            const int16_t sample = samples[next];
            pending.append(reinterpret_cast<const char*>(&sample), sizeof sample);
            next = (next + 1) % samples.size();
        }
        // A partial write erases only the bytes taken; EAGAIN waits up to 100 ms for room, EINTR
        // retries, and any other error ends the thread.
        while (!pending.empty() && !stopping_) {
            const ssize_t put = write(fifo_, pending.data(), pending.size());
            if (put > 0) {
                pending.erase(0, static_cast<size_t>(put));
            } else if (put < 0 && errno == EAGAIN) {
                pollfd room{fifo_, POLLOUT, 0};
                poll(&room, 1, 100);
            } else if (put < 0 && errno != EINTR) {
                return; // the server is gone
            }
        }
    }
}

// Takes every channels-th sample from index on: L R L R with channels 2 and index 1 gives the R
// samples.
std::vector<int16_t> channel(const std::vector<int16_t>& interleaved, int channels, int index) {
    std::vector<int16_t> one;
    one.reserve(interleaved.size() / static_cast<size_t>(channels));
    for (size_t i = static_cast<size_t>(index); i < interleaved.size();
         i += static_cast<size_t>(channels)) {
        one.push_back(interleaved[i]);
    }
    return one;
}

std::vector<int16_t> sine(double frequencyHz, double amplitude, int rateHz, int numberOfSamples) {
    std::vector<int16_t> samples(static_cast<size_t>(numberOfSamples));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2 * std::numbers::pi * frequencyHz * static_cast<double>(i) / rateHz;
        // An amplitude of 1 gives peaks of 32767; lround rounds each sample to the nearest
        // integer.
        samples[i] = static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(phase)));
    }
    return samples;
}

double toneLevelDb(const std::vector<int16_t>& samples, size_t from, size_t count, int rateHz,
                   double frequencyHz) {
    // A range past the end or shorter than 2 gives -200, the same value as the floor of the
    // result; count >= 2 also keeps count - 1 above zero in the window.
    if (from + count > samples.size() || count < 2) {
        return -200.0;
    }
    // The Goertzel recursion uses 2cos(2 pi f / rate); after the loop, power is the squared
    // magnitude at frequencyHz.
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequencyHz / rateHz);
    double previous = 0, beforePrevious = 0, windowSum = 0;
    for (size_t i = 0; i < count; ++i) {
        const double window =
            0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / (count - 1));
        windowSum += window;
        const double current =
            window * samples[from + i] / 32767.0 + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious -
                         coefficient * previous * beforePrevious;
    // A sine of amplitude A gives a magnitude of A * windowSum / 2.
    const double amplitude = 2 * std::sqrt(std::max(power, 0.0)) / windowSum;
    // A full-scale sine gives an amplitude near 1 and 0 dB; half scale gives about -6.02 dB.
    return 20 * std::log10(std::max(amplitude, 1e-10));
}

double toneFrequencyHz(const std::vector<int16_t>& samples, size_t from, size_t count, int rateHz) {
    const size_t end = std::min(samples.size(), from + count);
    size_t first = 0, last = 0;
    int crossings = 0;
    // Starting at max(from, 1) keeps samples[i - 1] in range; a rising crossing is a negative
    // sample followed by one at or above zero.
    for (size_t i = std::max<size_t>(from, 1); i < end; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0) {
                first = i;
            }
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) {
        return 0.0;
    }
    // crossings - 1 whole periods lie between the first and last crossing: at 48000 Hz, crossings
    // at 100, 580 and 1060 give 48000 * 2 / 960 = 100 Hz.
    return static_cast<double>(rateHz) * (crossings - 1) / static_cast<double>(last - first);
}

std::vector<size_t> clickOnsets(const std::vector<int16_t>& samples, int threshold,
                                size_t quietSamples) {
    std::vector<size_t> onsets;
    // Starting at quietSamples lets a loud first sample count as an onset.
    size_t quiet = quietSamples; // the start counts as quiet
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > threshold) {
            // With threshold 1000 and quietSamples 3, the samples 0 0 0 2000 2000 0 2000 give only
            // onset 3: the last loud sample follows just one quiet one.
            if (quiet >= quietSamples) {
                onsets.push_back(i);
            }
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

std::pair<double, double> straightLine(const std::vector<double>& x, const std::vector<double>& y) {
    const auto n = static_cast<double>(x.size());
    double sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        sumX += x[k];
        sumY += y[k];
        sumXX += x[k] * x[k];
        sumXY += x[k] * y[k];
    }
    // The denominator is zero when there are fewer than two distinct x values, and the result is
    // then not finite; y must be at least as long as x.
    const double slope = (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
    // Points (0,1), (1,3), (2,5) give slope (39 - 27) / (15 - 9) = 2 and value (9 - 6) / 3 = 1 at
    // x = 0.
    return {slope, (sumY - slope * sumX) / n};
}

std::vector<Silence> silences(const std::vector<int16_t>& samples, size_t from, size_t to,
                              size_t pieceSamples, int threshold) {
    std::vector<Silence> found;
    to = std::min(to, samples.size());
    // Pieces are aligned at from; a partial piece at the end is ignored, and pieceSamples 0 finds
    // nothing.
    for (size_t at = from; pieceSamples > 0 && at + pieceSamples <= to; at += pieceSamples) {
        const bool silent =
            std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(at),
                        samples.begin() + static_cast<std::ptrdiff_t>(at + pieceSamples),
                        [threshold](int16_t sample) { return std::abs(sample) < threshold; });
        if (!silent) {
            continue;
        }
        // A silent piece that starts where the last silence ends extends it: with pieces of 480,
        // silent pieces at 0, 480 and 1440 give {0, 960} and {1440, 480}.
        if (!found.empty() && found.back().start + found.back().length == at) {
            found.back().length += pieceSamples;
        } else {
            found.push_back({at, pieceSamples});
        }
    }
    return found;
}

} // namespace testpulse
