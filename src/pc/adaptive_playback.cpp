#include "pc/adaptive_playback.h"

#include <algorithm>
#include <cmath>
#include <samplerate.h>

namespace {

// The control: a proportional part that closes a lead error within a few
// seconds, an integral part that learns the clocks' steady difference
// (critically damped), both acting on the lead smoothed over half a second:
// the device's buffers come with milliseconds of jitter, and each
// millisecond the control reacts to shifts the pitch. The integral learns
// from errors of at most a few tens of milliseconds, so that the start's
// transients do not leave it (and the pitch) off for long. A correction of at
// most 0.3 % is several times what two sound cards' clocks differ (a few
// hundred parts per million), and keeps the pitch within 0.3 % (5 cents)
// while the control settles; larger errors of the lead are cut at once.
constexpr double smoothingSeconds = 0.5;
constexpr double proportionalPerSecond = 0.6;
constexpr double integralPerSecond2 = proportionalPerSecond * proportionalPerSecond / 4;
constexpr double largestLearntErrorSeconds = 0.030;
constexpr double largestCorrection = 0.003;
// Longer gaps between measurements (a stalled host) count as this long.
constexpr double longestStepSeconds = 1.0;

// After a cut of the lead the integral waits this long before it learns.
constexpr double settlingSeconds = 2.0;
// A smoothed lead this far beyond the set point is cut back at once rather
// than played off over seconds at the control's largest correction: it comes
// only from the program's start, a change between handing blocks over ahead
// and as they play, or the device having stopped for a while.
constexpr double excessBeforeSkippingSeconds = 0.020;
// Room for the input of the largest device buffer, so that filling never allocates.
constexpr uint32_t largestPending = 1u << 15;
constexpr uint32_t handOverChunk = 1024;
constexpr double nsPerSecond = 1e9;
// A consumer that holds its own queue is measured as each block is handed
// over: a block that comes late finds that much less held. The lead is taken
// as it was when the block fell due, on a schedule of the blocks' lengths
// set by those that come earliest; a late block moves it later by this share
// of its lateness (the card's clock may run slow), and one this late starts
// it afresh.
constexpr double dueFollowing = 0.02;
// After starting afresh the consumer's first measurements may still count
// what it held before: the control waits this many blocks.
constexpr int takesBeforeSteering = 2;
constexpr double largestPastDueSeconds = 0.2;
// The resampler gets its input in small pieces: it takes all it is given into
// a buffer of its own, where the lead would not see it.
constexpr uint32_t resamplerPiece = 16;

} // namespace

LeadControl::LeadControl(double setPointSeconds) : setPointSeconds_(setPointSeconds) {}

void LeadControl::leadRestarted() {
    haveLead_ = false;
    smoothedForSeconds_ = 0;
}

void LeadControl::leadCut() {
    leadRestarted();
    settlingSeconds_ = settlingSeconds;
}

bool LeadControl::leadSmoothed() const {
    return haveLead_ && smoothedForSeconds_ >= smoothingSeconds;
}

double LeadControl::update(double leadSeconds, double elapsedSeconds) {
    const double step = std::clamp(elapsedSeconds, 0.0, longestStepSeconds);
    if (!haveLead_) {
        smoothedLead_ = leadSeconds;
        haveLead_ = true;
    } else {
        smoothedLead_ += (leadSeconds - smoothedLead_) * step / (smoothingSeconds + step);
        smoothedForSeconds_ += step;
    }
    const double error = smoothedLead_ - setPointSeconds_;
    if (settlingSeconds_ > 0) {
        settlingSeconds_ -= step;
    } else {
        const double learnt =
            std::clamp(error, -largestLearntErrorSeconds, largestLearntErrorSeconds);
        integral_ = std::clamp(integral_ + integralPerSecond2 * learnt * step, -largestCorrection,
                               largestCorrection);
    }
    correction_ =
        std::clamp(proportionalPerSecond * error + integral_, -largestCorrection, largestCorrection);
    return consumptionFactor();
}

AdaptivePlayback::AdaptivePlayback() {
    int error = 0;
    resampler_ = src_new(SRC_SINC_FASTEST, 1, &error);
    pending_.reserve(largestPending);
}

AdaptivePlayback::~AdaptivePlayback() {
    if (resampler_ != nullptr) {
        src_delete(resampler_);
    }
}

void AdaptivePlayback::configure(uint32_t rateHz, double setPointSeconds) {
    rateHz_ = rateHz;
    setPointSeconds_ = setPointSeconds;
    control_ = LeadControl(setPointSeconds);
    fifo_.discardAllBut(0);
    pending_.clear();
    pushed_.store(0);
    pushedWhenStopped_ = 0;
    taken_ = 0;
    if (resampler_ != nullptr) {
        src_reset(resampler_);
    }
    playing_ = false;
    silenceLeft_ = 0;
    dueNs_ = -1e18;
    unsteeredTakes_ = 0;
    recent_.assign(static_cast<size_t>(setPointSeconds * rateHz), 0.0f);
    recentNext_ = 0;
}

void AdaptivePlayback::handOver(const uint8_t* samples, uint32_t count, int64_t nowNs) {
    float converted[handOverChunk];
    for (uint32_t done = 0; done < count;) {
        const uint32_t chunk = std::min(count - done, handOverChunk);
        for (uint32_t i = 0; i < chunk; ++i) {
            converted[i] = (static_cast<float>(samples[done + i]) - 128.0f) / 128.0f;
        }
        // A device that stopped taking samples loses the rest.
        pushed_.fetch_add(fifo_.push(converted, chunk));
        done += chunk;
    }
    lastHandOverSamples_.store(count);
    lastHandOverNs_.store(nowNs);
}

uint32_t AdaptivePlayback::queuedSamples() const {
    return fifo_.size() + static_cast<uint32_t>(pending_.size());
}

double AdaptivePlayback::leadSeconds(int64_t nowNs) const {
    if (rateHz_ == 0) {
        return 0;
    }
    const double handedOver = lastHandOverSamples_.load();
    const double sinceHandOver =
        std::clamp(static_cast<double>(nowNs - lastHandOverNs_.load()) / nsPerSecond, 0.0,
                   handedOver / rateHz_);
    return (static_cast<double>(queuedSamples()) - handedOver) / rateHz_ + sinceHandOver;
}

double AdaptivePlayback::secondsSinceLastTake(int64_t nowNs) {
    const double seconds =
        lastFillNs_ == 0 ? 0.0 : static_cast<double>(nowNs - lastFillNs_) / nsPerSecond;
    lastFillNs_ = nowNs;
    return seconds;
}

double AdaptivePlayback::steer(double leadSeconds, double stepSeconds) {
    control_.update(leadSeconds, stepSeconds);
    const double excess = control_.smoothedLead() - setPointSeconds_;
    if (!control_.leadSmoothed() || excess <= excessBeforeSkippingSeconds) {
        return 0;
    }
    control_.leadCut();
    return excess;
}

double AdaptivePlayback::secondsPastDue(int64_t nowNs) {
    const double blockNs = nsPerSecond * lastHandOverSamples_.load() / rateHz_;
    dueNs_ += blockNs;
    const double pastDueNs = static_cast<double>(nowNs) - dueNs_;
    if (pastDueNs < 0 || pastDueNs > largestPastDueSeconds * nsPerSecond) {
        // A block on time sets the schedule, as does the first one, or one
        // after a stall.
        dueNs_ = static_cast<double>(nowNs);
        return 0;
    }
    dueNs_ += pastDueNs * dueFollowing;
    return pastDueNs / nsPerSecond;
}

AdaptivePlayback::Taken AdaptivePlayback::takeAll(float* out, uint32_t capacity,
                                                  std::optional<double> heldSeconds,
                                                  int64_t nowNs) {
    if (resampler_ == nullptr) {
        return {};
    }
    const double stepSeconds = secondsSinceLastTake(nowNs);
    const double pastDueSeconds = secondsPastDue(nowNs);
    Taken taken;
    double silenceSeconds = 0;
    if (!playing_) {
        // Starting: silence first, as much as the set point.
        silenceSeconds = setPointSeconds_;
        playing_ = true;
        unsteeredTakes_ = takesBeforeSteering;
    } else if (heldSeconds && *heldSeconds <= 0) {
        // The consumer ran dry: it starts afresh, on the blocks' schedule
        // from this one on.
        silenceSeconds = setPointSeconds_;
        dueNs_ = static_cast<double>(nowNs);
        underruns_.fetch_add(1);
        control_.leadRestarted();
        unsteeredTakes_ = takesBeforeSteering;
    } else if (unsteeredTakes_ > 0) {
        --unsteeredTakes_;
    } else if (heldSeconds && steer(*heldSeconds + pastDueSeconds, stepSeconds) > 0) {
        // Far too much held (a backlog after a stall, a sink that started
        // late): the consumer drops it all and gets the newest of it again,
        // as much as the set point, so that the older rest is skipped
        // without a gap. That excess came from a stop, not from the clocks:
        // the control learns them afresh.
        taken.dropHeld = true;
        dueNs_ = static_cast<double>(nowNs);
        unsteeredTakes_ = takesBeforeSteering;
        control_ = LeadControl(setPointSeconds_);
        skipped_.fetch_add(static_cast<uint64_t>(*heldSeconds * rateHz_));
    }
    uint32_t leadIn = std::min(capacity, static_cast<uint32_t>(silenceSeconds * rateHz_));
    std::fill(out, out + leadIn, 0.0f);
    if (taken.dropHeld) {
        leadIn = std::min(capacity, static_cast<uint32_t>(recent_.size()));
        for (uint32_t i = 0; i < leadIn; ++i) {
            out[i] = recent_[(recentNext_ + i) % recent_.size()];
        }
    }
    const auto available =
        static_cast<uint32_t>(static_cast<double>(queuedSamples()) / control_.consumptionFactor());
    taken.samples = leadIn + resample(out + leadIn, std::min(available, capacity - leadIn));
    for (uint32_t i = 0; i < taken.samples && !recent_.empty(); ++i) {
        recent_[recentNext_] = out[i];
        recentNext_ = (recentNext_ + 1) % recent_.size();
    }
    return taken;
}

void AdaptivePlayback::fill(float* out, uint32_t count, int64_t nowNs) {
    const double stepSeconds = secondsSinceLastTake(nowNs);
    // Stopped (at the start, or after running dry): silence until a hand-over
    // comes, whose time makes the lead meaningful again.
    if (resampler_ == nullptr || (!playing_ && pushed_.load() == pushedWhenStopped_)) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    const double lead = leadSeconds(nowNs);
    if (!playing_) {
        // (Re)starting: silence first, as much as brings the lead to the set point.
        silenceLeft_ = static_cast<uint32_t>(std::max(0.0, (setPointSeconds_ - lead) * rateHz_));
        playing_ = true;
        control_.leadRestarted();
    } else if (silenceLeft_ == 0) {
        if (const double excess = steer(lead, stepSeconds); excess > 0) {
            skip(static_cast<uint32_t>(excess * rateHz_));
        }
    }
    const uint32_t silence = std::min(silenceLeft_, count);
    std::fill(out, out + silence, 0.0f);
    silenceLeft_ -= silence;
    const uint32_t wanted = count - silence;
    const uint32_t produced = resample(out + silence, wanted);
    if (produced < wanted) {
        std::fill(out + silence + produced, out + count, 0.0f);
        underruns_.fetch_add(1);
        playing_ = false;
        pushedWhenStopped_ = pushed_.load();
    }
}

void AdaptivePlayback::drop(uint64_t samples) {
    const auto fromPending = static_cast<size_t>(std::min<uint64_t>(samples, pending_.size()));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(fromPending));
    const uint32_t queued = fifo_.size();
    const auto fromFifo = static_cast<uint32_t>(std::min<uint64_t>(samples - fromPending, queued));
    fifo_.discardAllBut(queued - fromFifo);
    taken_ += fromFifo;
}

void AdaptivePlayback::skip(uint32_t samples) {
    drop(samples);
    skipped_.fetch_add(samples);
}

uint32_t AdaptivePlayback::resample(float* out, uint32_t count) {
    const double factor = control_.consumptionFactor();
    uint32_t produced = 0;
    while (produced < count) {
        // Only about as much input as this output needs, so that what waits
        // stays in the queue, where the lead counts it.
        const auto needed = static_cast<size_t>(std::ceil((count - produced) * factor)) + 8;
        if (pending_.size() < needed) {
            const size_t have = pending_.size();
            pending_.resize(needed);
            const uint32_t popped =
                fifo_.pop(pending_.data() + have, static_cast<uint32_t>(needed - have));
            pending_.resize(have + popped);
            taken_ += popped;
        }
        SRC_DATA data{};
        data.data_in = pending_.data();
        data.input_frames = std::min<long>(static_cast<long>(pending_.size()), resamplerPiece);
        data.data_out = out + produced;
        data.output_frames = static_cast<long>(count - produced);
        data.src_ratio = 1.0 / factor;
        if (src_process(resampler_, &data) != 0) {
            break;
        }
        pending_.erase(pending_.begin(), pending_.begin() + data.input_frames_used);
        produced += static_cast<uint32_t>(data.output_frames_gen);
        if (data.input_frames_used == 0 && data.output_frames_gen == 0) {
            break;
        }
    }
    return produced;
}
