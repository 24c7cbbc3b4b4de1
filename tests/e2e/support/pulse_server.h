// A private PulseAudio server for whole-program tests where the sound is the
// point: a daemon of its own on a socket in a temporary folder (no system or
// user configuration, never exits while the test runs), its devices made by
// loading modules (null sinks, virtual sinks over one channel of another,
// a pipe source the test feeds), and the pulseaudio-utils clients that play
// into a sink and record a source. The analysis helpers measure what was
// recorded: a tone's level at a frequency, and where clicks begin.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/support/files.h"
#include "e2e/support/process.h"

namespace testpulse {

// The rate the tests' sinks run at and record at.
constexpr int deskRateHz = 48000;

class PulseServer {
public:
    // Starts the daemon and waits until it answers; ok() tells whether it does.
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool ok() const { return ok_; }
    // Stops the daemon and starts a new one on the same socket, with no
    // devices loaded, as a restart of the desktop's sound server would;
    // gives ok().
    bool restart();
    const std::filesystem::path& folder() const { return folder_.path(); }

    // Runs pactl against this server; returns its exit code (-1 when it
    // failed to run or ran out of time), its standard output in *output.
    int pactl(const std::vector<std::string>& arguments, std::string* output = nullptr) const;

    // Loads a module; returns its index, or -1 when the server refused it.
    int loadModule(const std::string& module, const std::vector<std::string>& arguments) const;
    bool unloadModule(int index) const;

    // A sink that plays nowhere at the clock of the server; its recordable
    // side is the source "<name>.monitor". description is the name clients
    // (and SDL) show.
    int addNullSink(const std::string& name, const std::string& description, int channels = 1,
                    int rateHz = deskRateHz) const;
    // A mono sink whose sound goes to one channel ("front-left", "front-right")
    // of master, so that two sinks can be recorded side by side on one clock.
    int addChannelSink(const std::string& name, const std::string& description,
                       const std::string& master, const std::string& masterChannel) const;
    // A mono 16-bit source at rateHz that delivers what is written into the
    // FIFO at fifoPath (created by the server), at the writer's pace.
    int addPipeSource(const std::string& name, const std::string& description,
                      const std::filesystem::path& fifoPath, int rateHz) const;
    // A mono source that delivers what master (e.g. a sink's monitor) does.
    // SDL lists no monitor sources among its capture devices; a source like
    // this one it does, as it would a sound card's input.
    int addSourceFrom(const std::string& name, const std::string& description,
                      const std::string& master) const;
    bool setDefaultSink(const std::string& name) const;
    bool setDefaultSource(const std::string& name) const;

    // Points a program at this server (and nowhere else: no autospawn),
    // with SDL on its PulseAudio driver.
    void addClientEnvironment(testprocess::ProgramRun& run) const;

private:
    void start(); // the daemon; sets ok_ once it answers

    testfiles::TempDir folder_;
    std::unique_ptr<testprocess::RunningProgram> daemon_;
    bool ok_ = false;
};

// The desk most tests use: what the receiver sends and what the speakers
// get, recorded together. A stereo null sink "desk"; a mono sink "receiver"
// on its left channel and a mono sink "speakers" on its right. The default
// source is "receiver.monitor" (the program's capture), the default sink is
// "speakers" (its playback); recording "desk.monitor" in stereo gives input
// and output sample-aligned on the server's one clock, at deskRateHz.
bool setUpDesk(const PulseServer& server);

// Plays 16-bit mono samples at rateHz into sink, in the background; the
// returned program ends when everything was played.
std::unique_ptr<testprocess::RunningProgram> startPlaying(const PulseServer& server,
                                                          const std::string& sink,
                                                          const std::vector<int16_t>& samples,
                                                          int rateHz);

// Records 16-bit samples (channels interleaved) at rateHz from source until stop().
class Recording {
public:
    Recording(const PulseServer& server, const std::string& source, int rateHz, int channels);
    // Ends the recording; gives every sample recorded.
    std::vector<int16_t> stop();

private:
    std::unique_ptr<testprocess::RunningProgram> recorder_;
};

// Writes 16-bit mono samples into a pipe source's FIFO from a thread of its
// own at speed times rateHz, paced by the monotonic clock in 10 ms steps
// (a source whose clock runs fast or slow against the server's). The
// samples repeat from the start when they run out.
class PipeFeeder {
public:
    PipeFeeder(const std::filesystem::path& fifoPath, std::vector<int16_t> samples, int rateHz,
               double speed);
    ~PipeFeeder(); // stops writing
    PipeFeeder(const PipeFeeder&) = delete;
    PipeFeeder& operator=(const PipeFeeder&) = delete;

    bool ok() const { return fifo_ >= 0; }

private:
    void run(std::vector<int16_t> samples, int rateHz, double speed);

    int fifo_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Analysis.

// One channel of interleaved samples.
std::vector<int16_t> channel(const std::vector<int16_t>& interleaved, int channels, int index);

// A sine of amplitude * 32767 at frequencyHz, rateHz, numberOfSamples long.
std::vector<int16_t> sine(double frequencyHz, double amplitude, int rateHz, int numberOfSamples);

// The level at frequencyHz of samples[from, from + count) in dB against a
// full-scale sine (a full-scale sine at that frequency: 0 dB), from a
// Goertzel filter over a Hann window.
double toneLevelDb(const std::vector<int16_t>& samples, size_t from, size_t count, int rateHz,
                   double frequencyHz);

// The frequency of the strongest tone in samples[from, from + count), from
// its mean period between rising zero crossings; 0 when there is none.
double toneFrequencyHz(const std::vector<int16_t>& samples, size_t from, size_t count, int rateHz);

// The least-squares line through the points (x[k], y[k]): its slope and
// its value at x = 0.
std::pair<double, double> straightLine(const std::vector<double>& x, const std::vector<double>& y);

// The first sample of each click: a sample above threshold in magnitude
// after at least quietSamples below it (or the start).
std::vector<size_t> clickOnsets(const std::vector<int16_t>& samples, int threshold,
                                size_t quietSamples);

// A stretch of silence: [start, start + length) in samples.
struct Silence {
    size_t start = 0;
    size_t length = 0;
};

// The silences in samples[from, to), in whole pieces of pieceSamples: runs
// of pieces whose loudest sample stays below threshold in magnitude.
std::vector<Silence> silences(const std::vector<int16_t>& samples, size_t from, size_t to,
                              size_t pieceSamples, int threshold);

} // namespace testpulse
