#include "pc/pulse_playback.h"

#include <algorithm>
#include <cstdint>
#include <pulse/pulseaudio.h>

namespace {

// A server that takes the connection but never answers must not hang the program.
constexpr pa_usec_t answerLimitUs = 5 * PA_USEC_PER_SEC;

bool ended(pa_context_state_t state) {
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

bool ended(pa_stream_state_t state) {
    return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

} // namespace

PulsePlayback::~PulsePlayback() {
    close();
}

void PulsePlayback::contextChanged(pa_context* context, void* self) {
    auto* playback = static_cast<PulsePlayback*>(self);
    if (ended(pa_context_get_state(context))) {
        playback->stopped_.store(true);
    }
    pa_threaded_mainloop_signal(playback->mainloop_, 0);
}

void PulsePlayback::streamChanged(pa_stream* stream, void* self) {
    auto* playback = static_cast<PulsePlayback*>(self);
    if (ended(pa_stream_get_state(stream))) {
        playback->stopped_.store(true);
    }
    pa_threaded_mainloop_signal(playback->mainloop_, 0);
}

void PulsePlayback::underflowed(pa_stream* stream, void*) {
    // The position told before has stopped moving on: ask afresh.
    pa_operation* update = pa_stream_update_timing_info(stream, nullptr, nullptr);
    if (update != nullptr) {
        pa_operation_unref(update);
    }
}

std::optional<double> PulsePlayback::heldSeconds() {
    if (stream_ == nullptr) {
        return std::nullopt;
    }
    pa_threaded_mainloop_lock(mainloop_);
    std::optional<double> held;
    if (const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        timing != nullptr && timing->read_index_corrupt == 0 && timing->write_index_corrupt == 0) {
        if (timing->playing != 0) {
            // The position moves on from its time stamp (the wall clock's).
            double sinceToldSeconds = 0;
            timeval now{};
            pa_gettimeofday(&now);
            if (pa_timeval_cmp(&now, &timing->timestamp) > 0) {
                sinceToldSeconds = static_cast<double>(pa_timeval_diff(&now, &timing->timestamp)) /
                                   PA_USEC_PER_SEC;
            }
            const double takenBytes =
                static_cast<double>(timing->read_index) + sinceToldSeconds * bytesPerSecond_;
            held = std::max(0.0, static_cast<double>(timing->write_index) - takenBytes) /
                   bytesPerSecond_;
        } else if (timing->write_index <= timing->read_index) {
            // Stopped with nothing left: it ran dry.
            held = 0.0;
        } else if (pa_operation* start = pa_stream_trigger(stream_, nullptr, nullptr)) {
            // Stopped with sound waiting: it has not started yet, and what it
            // holds tells nothing of the clocks. It is told to start at once
            // rather than wait for its sink.
            pa_operation_unref(start);
        }
    }
    // The next measurement comes from a fresh position: moved on over a
    // block at most, it stays close to the sink's own clock.
    if (pa_operation* update = pa_stream_update_timing_info(stream_, nullptr, nullptr)) {
        pa_operation_unref(update);
    }
    pa_threaded_mainloop_unlock(mainloop_);
    return held;
}

void PulsePlayback::write(const float* samples, uint32_t count) {
    if (stream_ == nullptr || count == 0) {
        return;
    }
    pa_threaded_mainloop_lock(mainloop_);
    // A stream the server has ended takes nothing; stopped() tells.
    pa_stream_write(stream_, samples, count * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    pa_threaded_mainloop_unlock(mainloop_);
}

void PulsePlayback::dropHeld() {
    if (stream_ == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(mainloop_);
    // The position is unknown until the server tells it afresh.
    for (pa_operation* operation : {pa_stream_flush(stream_, nullptr, nullptr),
                                    pa_stream_update_timing_info(stream_, nullptr, nullptr)}) {
        if (operation != nullptr) {
            pa_operation_unref(operation);
        }
    }
    pa_threaded_mainloop_unlock(mainloop_);
}

template <typename Ready> bool PulsePlayback::waitUntil(Ready ready) {
    bool timedOut = false;
    struct Alarm {
        pa_threaded_mainloop* mainloop;
        bool* timedOut;
    } alarm{mainloop_, &timedOut};
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + answerLimitUs,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
            auto* rung = static_cast<Alarm*>(data);
            *rung->timedOut = true;
            pa_threaded_mainloop_signal(rung->mainloop, 0);
        },
        &alarm);
    while (!ready() && !stopped_.load() && !timedOut) {
        pa_threaded_mainloop_wait(mainloop_);
    }
    if (timer != nullptr) {
        pa_threaded_mainloop_get_api(mainloop_)->time_free(timer);
    }
    return ready();
}

std::string PulsePlayback::failure(const char* what) {
    return std::string(what) + ": " + pa_strerror(pa_context_errno(context_));
}

std::string PulsePlayback::sinkNamed(const std::string& description) {
    struct Search {
        const std::string& description;
        pa_threaded_mainloop* mainloop;
        std::string name;
        bool done = false;
    } search{description, mainloop_, {}, false};
    pa_operation* listing = pa_context_get_sink_info_list(
        context_,
        [](pa_context*, const pa_sink_info* sink, int end, void* data) {
            auto* found = static_cast<Search*>(data);
            if (end != 0) {
                found->done = true;
                pa_threaded_mainloop_signal(found->mainloop, 0);
            } else if (found->name.empty() && sink->description != nullptr &&
                       found->description == sink->description) {
                found->name = sink->name;
            }
        },
        &search);
    if (listing != nullptr) {
        waitUntil([&] { return search.done; });
        // A listing cut short still calls back once it ends: it must not find search gone.
        if (!search.done) {
            pa_operation_cancel(listing);
        }
        pa_operation_unref(listing);
    }
    return search.name;
}

std::string PulsePlayback::open(const std::string& sinkDescription, uint32_t rateHz,
                                uint32_t marginSamples) {
    close();
    stopped_.store(false);
    bytesPerSecond_ = static_cast<double>(rateHz) * sizeof(float);
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) {
        return "the sound server's client cannot start";
    }
    pa_threaded_mainloop_set_name(mainloop_, "pulse-playback");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "QUORLEX");
    if (context_ == nullptr || pa_threaded_mainloop_start(mainloop_) < 0) {
        close();
        return "the sound server's client cannot start";
    }
    pa_threaded_mainloop_lock(mainloop_);
    std::string why;
    pa_context_set_state_callback(context_, contextChanged, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
        !waitUntil([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; })) {
        why = failure("no connection to the sound server");
    }
    std::string sink;
    if (why.empty() && !sinkDescription.empty()) {
        sink = sinkNamed(sinkDescription);
        if (sink.empty()) {
            why = "the sound server has no sink \"" + sinkDescription + "\"";
        }
    }
    if (why.empty()) {
        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rateHz, 1};
        stream_ = pa_stream_new(context_, "QUORLEX", &format, nullptr);
        if (stream_ == nullptr) {
            why = failure("the playback stream cannot be made");
        }
    }
    if (why.empty()) {
        pa_stream_set_state_callback(stream_, streamChanged, this);
        pa_stream_set_underflow_callback(stream_, underflowed, this);
        // The program writes whatever it has, whenever it has it: the
        // server's requests for more are not waited for, and it asks for
        // the server's position itself. With its latency
        // adjusted to the stream, the server sets its sink's latency to half
        // of what the target length leaves beyond two requests: a quarter of
        // the margin. A sink run with a latency of a millisecond or less
        // wakes the server that often and keeps its clock poorly.
        const auto marginBytes = static_cast<uint32_t>(marginSamples * sizeof(float));
        pa_buffer_attr sizes{};
        sizes.maxlength = UINT32_MAX;
        sizes.tlength = marginBytes;
        sizes.minreq = marginBytes / 4;
        sizes.prebuf =
            static_cast<uint32_t>(pulseAheadOfSinkSamples(marginSamples) * sizeof(float));
        sizes.fragsize = UINT32_MAX;
        if (pa_stream_connect_playback(stream_, sink.empty() ? nullptr : sink.c_str(), &sizes,
                                       PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0 ||
            !waitUntil([this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; })) {
            why = failure("the playback stream cannot start");
        }
    }
    pa_threaded_mainloop_unlock(mainloop_);
    if (!why.empty()) {
        close();
    }
    return why;
}

void PulsePlayback::close() {
    if (mainloop_ == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(mainloop_);
    if (stream_ != nullptr) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
}
