// The playback stream between the card's clock and the playback device's.
//
// The card hands over a whole block at a time (producer); the device asks
// for buffers of its own size at its own pace (consumer). The consumer resamples the
// card's samples with a ratio that a PI control steers so that the queue's
// lead holds its set point: a device a little faster or slower than the card
// neither runs dry (gaps) nor piles up delay (and later skips).
//
// The lead is measured as if each hand-over had arrived evenly over the time
// it plays: samples queued, minus the part of the latest hand-over that has
// not yet "arrived" by now. That figure moves smoothly, whatever the phase of the
// device's buffers against the card's blocks, and in time units it is the
// delay the queue adds.
#pragma once

#include "pc/sample_fifo.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

typedef struct SRC_STATE_tag SRC_STATE;

// The PI control of the consumption rate: pure arithmetic.
class LeadControl {
public:
    // setPointSeconds: the lead to hold.
    explicit LeadControl(double setPointSeconds);
    // leadSeconds measured elapsedSeconds after the previous measurement;
    // gives the factor by which to consume faster (>1) or slower (<1)
    // than the nominal rate.
    double update(double leadSeconds, double elapsedSeconds);
    double consumptionFactor() const { return 1.0 + correction_; }
    // [s] The lead smoothed over the last measurements; trustworthy once
    // the smoothing has run for a while since the last jump.
    double smoothedLead() const { return smoothedLead_; }
    bool leadSmoothed() const;
    // The lead jumped: the smoothing starts afresh. After a start the lead
    // is at its set point; after a cut (a burst of blocks after a stall) the
    // clocks' difference learnt so far is kept a while, not learnt from the
    // jump's aftermath.
    void leadRestarted();
    void leadCut();

private:
    double setPointSeconds_;
    double smoothedLead_ = 0;
    bool haveLead_ = false;
    double smoothedForSeconds_ = 0; // since the last jump
    double settlingSeconds_ = 0;    // left before the integral learns again
    double integral_ = 0;
    double correction_ = 0;
};

class AdaptivePlayback {
public:
    AdaptivePlayback();
    ~AdaptivePlayback();
    AdaptivePlayback(const AdaptivePlayback&) = delete;
    AdaptivePlayback& operator=(const AdaptivePlayback&) = delete;

    // Neither side running. Empties the queue; the next hand-over starts afresh.
    void configure(uint32_t rateHz, double setPointSeconds);

    // Producer: unsigned 8-bit samples, a whole block or the part of one that
    // is final, handed over at nowNs.
    void handOver(const uint8_t* samples, uint32_t count, int64_t nowNs);

    // Consumer: count samples for the device, asked for at nowNs.
    void fill(float* out, uint32_t count, int64_t nowNs);

    // Consumer that holds its own queue (a sound server written to as soon as
    // the blocks come): everything handed over so far, resampled into out (at
    // most capacity samples), with the control holding the sound the consumer
    // holds at the set point: heldSeconds as measured at nowNs (nullopt: not
    // known yet). Where the consumer holds far too much, it is to drop all it
    // holds (dropHeld), and the newest samples it held, as many as the set
    // point, come again first. At the start and after the consumer ran dry
    // (holds nothing), silence as long as the set point comes first.
    struct Taken {
        uint32_t samples = 0;
        bool dropHeld = false;
    };
    Taken takeAll(float* out, uint32_t capacity, std::optional<double> heldSeconds,
                  int64_t nowNs);

    // [s] The lead as the consumer measures it at nowNs.
    double leadSeconds(int64_t nowNs) const;
    // Consumer side counts, readable anywhere.
    uint64_t underruns() const { return underruns_.load(); }
    uint64_t skippedSamples() const { return skipped_.load(); }
    double consumptionFactor() const { return control_.consumptionFactor(); }

private:
    uint32_t queuedSamples() const;
    double secondsSinceLastTake(int64_t nowNs);
    // [s] How late the block handed over at nowNs came on the blocks' schedule.
    double secondsPastDue(int64_t nowNs);
    // The control's step with the lead measured stepSeconds after the last;
    // gives the lead's excess [s] where it is so far beyond the set point
    // that it must be cut at once, otherwise 0.
    double steer(double leadSeconds, double stepSeconds);
    void drop(uint64_t samples);
    void skip(uint32_t samples);
    uint32_t resample(float* out, uint32_t count);

    static constexpr uint32_t fifoCapacity = 1u << 17;
    SampleFifo<float, fifoCapacity> fifo_;
    std::atomic<int64_t> lastHandOverNs_{0};
    std::atomic<uint32_t> lastHandOverSamples_{0};
    std::atomic<uint64_t> pushed_{0}; // samples ever put into the fifo

    // Consumer side only.
    uint32_t rateHz_ = 0;
    double setPointSeconds_ = 0;
    LeadControl control_{0};
    SRC_STATE* resampler_ = nullptr;
    std::vector<float> pending_; // taken from the fifo, not yet used by the resampler
    uint64_t taken_ = 0; // samples ever taken from the fifo (into pending_ or dropped)
    bool playing_ = false;
    uint64_t pushedWhenStopped_ = 0; // pushed_ when playing_ last became false
    uint32_t silenceLeft_ = 0; // output samples of silence before the queue plays
    int64_t lastFillNs_ = 0;
    double dueNs_ = -1e18; // when the latest block handed over fell due
    int unsteeredTakes_ = 0;
    // The newest samples taken, as much as the set point: a ring, recentNext_ the oldest.
    std::vector<float> recent_;
    size_t recentNext_ = 0;
    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> skipped_{0};
};
