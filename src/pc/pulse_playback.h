// Playback straight to a PulseAudio server (PipeWire's included), written
// as soon as the program hands the sound over. SDL's PulseAudio driver keeps
// no more than one of its buffers at the server and waits in its own queue
// for the server to ask, a quarter buffer at a time: its thread wakes four
// times a buffer, and a late wake-up runs the server dry although sound
// waits in the queue. Here the server holds all the sound there is, so one
// margin covers a late program and a late server, and the stream's thread
// only takes the server's messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// Of marginSamples, what the server holds written ahead of its sink. The
// sink takes a quarter of the margin ahead of playing it, on average half
// of that is still to play: the rest.
inline uint32_t pulseAheadOfSinkSamples(uint32_t marginSamples) {
    return marginSamples - marginSamples / 8;
}

class PulsePlayback {
public:
    PulsePlayback() = default;
    ~PulsePlayback();
    PulsePlayback(const PulsePlayback&) = delete;
    PulsePlayback& operator=(const PulsePlayback&) = delete;

    // Plays mono floats at rateHz on the sink with the description
    // sinkDescription (the name SDL lists; empty: the server's default, which
    // PULSE_SINK sets), with a latency of marginSamples: a quarter of it
    // taken by the sink, the rest written ahead. The sound starts, and
    // starts again after running dry, once that is there. Returns an empty string,
    // or why it could not.
    std::string open(const std::string& sinkDescription, uint32_t rateHz, uint32_t marginSamples);
    bool isOpen() const { return mainloop_ != nullptr; }
    // The server went away or ended the stream; the stream stays open until close().
    bool stopped() const { return stopped_.load(); }
    // [s] The sound written that the sink has not taken yet: 0 when the
    // server ran dry; nothing before the server has told its position, or
    // while it waits to start playing. The position is asked for at every
    // call, and moves on at the nominal rate from when it was told.
    std::optional<double> heldSeconds();
    void write(const float* samples, uint32_t count);
    // Drops all the sound the server holds.
    void dropHeld();
    void close();

private:
    static void contextChanged(pa_context* context, void* self);
    static void streamChanged(pa_stream* stream, void* self);
    static void underflowed(pa_stream* stream, void* self);
    // With the loop locked: waits until ready() or a failure; false on a failure.
    template <typename Ready> bool waitUntil(Ready ready);
    std::string sinkNamed(const std::string& description);
    std::string failure(const char* what);

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::atomic<bool> stopped_{false};
    double bytesPerSecond_ = 0;
};
