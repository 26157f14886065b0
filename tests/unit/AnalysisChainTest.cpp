/*
 * Tests an analysis chain that averages the channels into one signal, removes DC, tracks pitch
 * once per block and turns each 4080-sample window (at 48 kHz) into an event for a reader, beside
 * a monitor and a setup queue of samples that other code drains. Most tests feed blocks through
 * the fixture, then read the chain's getters after each block or drain its queues at the end. The
 * checks cover channel cancellation and DC decay, ignored blocks, queue capacities and order, the
 * active-time clock, onsets, non-finite input, allocation and sample rates. The last test runs
 * each SIMD build the machine supports against a plain step-by-step reference and demands
 * bit-identical results.
 */
#include "engine/analysis/AnalysisChain.h"
#include "engine/records/SampleLimits.h"
#include "tests/support/AllocationCounter.h"
#include "tests/unit/AnalysisTestSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

using korvath::dsp::AnalysisChain;
using korvath::dsp::AnalysisEvent;
using korvath::test::makeAnalysisTone;
using korvath::test::ToneShape;

/** A chain prepared for 48 kHz and 512-sample blocks, fed from mono signals copied to every channel. */
struct AnalysisChainFixture : ::testing::Test
{
    static constexpr double rate = 48000.0;
    // The prepared block size is also the largest block process takes: a 1024-sample block leaves
    // every output and queue unchanged.
    static constexpr int blockSize = 512;

    AnalysisChain chain;
    // runSignal shrinks this buffer for a final partial block; because setSize is told to avoid
    // reallocating, the shrink keeps the storage, which the no-allocation test relies on.
    juce::AudioBuffer<float> block { 2, blockSize };

    void SetUp() override { chain.prepare (rate, blockSize); }

    /** Runs the signal through in blocks; calls after (blockIndex) after each block. */
    template <typename After>
    void runSignal (const std::vector<float>& signal, After&& after)
    {
        // The signal is walked in steps of blockSize, e.g. 24000 samples give 46 full blocks and a
        // last one of 24000 − 46 × 512 = 448.
        for (size_t start = 0, index = 0; start < signal.size(); start += blockSize, ++index)
        {
            const auto n = (int) std::min ((size_t) blockSize, signal.size() - start);
            // Neither old content nor extra space is kept or cleared, and every sample is
            // overwritten just below.
            block.setSize (2, n, false, false, true);

            // Both channels get the same samples, so the channel average equals the signal itself
            // before the blocker.
            for (int ch = 0; ch < 2; ++ch)
                std::copy (signal.data() + start, signal.data() + start + (size_t) n, block.getWritePointer (ch));

            chain.process (block);
            // after sees the chain right after this block, which lets tests check per-block values
            // such as the onset offset.
            after (index);
        }
    }

    void runSignal (const std::vector<float>& signal)
    {
        runSignal (signal, [] (size_t) {});
    }

    std::vector<AnalysisEvent> drainEvents()
    {
        std::vector<AnalysisEvent> all;
        AnalysisEvent batch[64];

        // popEvents is called until it returns 0, so the result holds every queued event in queue
        // order.
        for (int got; (got = chain.popEvents (batch, 64)) > 0;)
            all.insert (all.end(), batch, batch + got);

        return all;
    }
};

namespace
{
// Equal-tempered frequency with note 69 at 440 Hz, e.g. note 33 gives 440 × 2^−3 = 55 Hz and note
// 40 about 82.41 Hz.
double chainMidiHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }
} // namespace

TEST_F (AnalysisChainFixture, OppositeChannelsCancelAndDcDecays)
{
    block.setSize (2, blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        block.setSample (0, i, 0.4f * (float) std::sin (i * 0.05));
        // Channel 1 is channel 0 negated, so their average is exactly zero and every mono sample
        // must be an exact 0.
        block.setSample (1, i, -0.4f * (float) std::sin (i * 0.05));
    }

    chain.process (block);
    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (chain.getMonoBuffer()[i], 0.0f);

    // A constant offset passes the blocker's first sample, then decays at 0.9993 per sample.
    runSignal (std::vector<float> (48000, 0.5f));
    // After the first sample the output is 0.5 × 0.9993^n; over 48000 samples ln of that factor is
    // about 48000 × −0.0007 ≈ −33.6, leaving roughly 1e−15, far below 1e−9. A constant has no
    // pitch, so the estimate stays invalid.
    EXPECT_LT (std::abs (chain.getMonoBuffer()[blockSize - 1]), 1.0e-9f);
    EXPECT_FALSE (chain.getPitchEstimate().valid);
}

TEST_F (AnalysisChainFixture, OversizeAndEmptyBlocksChangeNothing)
{
    runSignal (makeAnalysisTone (ToneShape::sine, 55.0, rate, 24000, 0.3));
    const auto before = chain.getPitchEstimate();
    std::vector<float> monitor (40000), setup (40000);
    // Draining the monitor queue first means anything the two odd blocks add would show up as a
    // nonzero read.
    const auto queued = chain.readMonitorInput (monitor.data(), 40000);
    ASSERT_GT (queued, 0);

    juce::AudioBuffer<float> oversize (2, 1024), empty (2, 0);
    oversize.clear();
    chain.process (oversize);
    chain.process (empty);

    EXPECT_EQ (chain.readMonitorInput (monitor.data(), 40000), 0);
    // The setup queue was never read, so it must still hold exactly what was queued before.
    EXPECT_EQ (chain.readSetupInput (setup.data(), 40000), queued);
    const auto after = chain.getPitchEstimate();
    EXPECT_EQ (after.valid, before.valid);
    EXPECT_EQ (after.frequencyHz, before.frequencyHz);
    EXPECT_EQ (after.midiNote, before.midiNote);
}

TEST_F (AnalysisChainFixture, EventQueueHolds255AndDrainsInBatches)
{
    // 260 windows of 4080 samples with nobody reading.
    runSignal (makeAnalysisTone (ToneShape::sine, 110.0, rate, 4080 * 260 + 100, 0.2));

    AnalysisEvent batch[64];
    // 64 + 64 + 64 + 63 = 255 events are kept; the other five of the 260 windows were dropped, and
    // a request for 0 events returns 0.
    EXPECT_EQ (chain.popEvents (batch, 64), 64);
    EXPECT_EQ (chain.popEvents (batch, 64), 64);
    EXPECT_EQ (chain.popEvents (batch, 64), 64);
    EXPECT_EQ (chain.popEvents (batch, 64), 63);
    EXPECT_EQ (chain.popEvents (batch, 64), 0);
    EXPECT_EQ (chain.popEvents (batch, 0), 0);

    // The kept events are the oldest: the last one is window 255, its clock 255 windows long.
    EXPECT_NEAR (batch[62].timeSeconds, 255 * 4080 / rate, 1.0e-9);
    // The clock still counts all 260 loud windows, 22.1 s, though five events were dropped.
    EXPECT_NEAR (chain.getActiveSeconds(), 260 * 4080 / rate, 1.0e-9);
}

TEST_F (AnalysisChainFixture, InputQueuesTakeWholeBlocksAndAreIndependent)
{
    // 64 blocks of 512: the 64th does not fit in 32767 free samples and is left out whole.
    runSignal (makeAnalysisTone (ToneShape::sine, 80.0, rate, 64 * blockSize, 0.2));

    std::vector<float> out (40000);
    EXPECT_EQ (chain.readMonitorInput (out.data(), 100), 100);
    // 63 × 512 = 32256 samples were queued; after the first read of 100, 32156 remain, and a read
    // larger than the contents returns only what is there.
    EXPECT_EQ (chain.readMonitorInput (out.data() + 100, 40000), 63 * blockSize - 100);
    EXPECT_EQ (chain.readMonitorInput (out.data(), 40000), 0);

    // The setup queue is still full; after draining 511 samples there is room for one block.
    EXPECT_EQ (chain.readSetupInput (out.data(), 511), 511);
    runSignal (std::vector<float> (blockSize, 0.1f));
    // 32256 − 511 = 31745 queued leaves 32767 − 31745 = 1022 free, room for the 512-sample block;
    // the queue then holds 31745 + 512 = 32257.
    EXPECT_EQ (chain.readSetupInput (out.data(), 40000), 63 * blockSize - 511 + blockSize);
    // The monitor queue was emptied above, so it now holds only the new block.
    EXPECT_EQ (chain.readMonitorInput (out.data(), 40000), blockSize);

    // The queued samples are the mono signal, in order.
    std::vector<float> expectedMono;
    // Re-prepares, then drains the monitor queue so it holds only the next three blocks.
    chain.prepare (rate, blockSize);
    chain.readMonitorInput (out.data(), 40000);
    runSignal (makeAnalysisTone (ToneShape::sine, 80.0, rate, 3 * blockSize, 0.2), [&] (size_t)
    {
        // Every block here is full, so all blockSize mono samples belong to it.
        expectedMono.insert (expectedMono.end(), chain.getMonoBuffer(), chain.getMonoBuffer() + blockSize);
    });
    ASSERT_EQ (chain.readMonitorInput (out.data(), 40000), 3 * blockSize);
    // The monitor queue receives the blocker's output, not the raw channel samples.
    EXPECT_TRUE (std::equal (expectedMono.begin(), expectedMono.end(), out.begin()));
}

TEST_F (AnalysisChainFixture, ClockStandsStillBelowTheFloor)
{
    runSignal (makeAnalysisTone (ToneShape::sine, 98.0, rate, 4080 * 3, 0.3));
    // A 0.0001 peak is −80 dB, about −83 dB RMS.
    runSignal (makeAnalysisTone (ToneShape::sine, 98.0, rate, 4080 * 6, 0.0001));
    const auto events = drainEvents();

    // One event per 4080-sample window: three loud, six quiet.
    ASSERT_EQ (events.size(), 9u);
    // Each event's time includes its own window, so the first reads 4080 / 48000 = 0.085 s and the
    // third 0.255 s.
    EXPECT_NEAR (events[0].timeSeconds, 0.085, 1.0e-12);
    EXPECT_NEAR (events[2].timeSeconds, 0.255, 1.0e-12);

    // The first quiet window still holds the blocker's tail of the loud part.
    for (size_t i = 6; i < 9; ++i)
    {
        EXPECT_LE (events[i].fullDb, -72.0f);
        // Events 6 to 8 are below the floor and carry event 5's time: quiet windows add nothing to
        // the clock.
        EXPECT_EQ (events[i].timeSeconds, events[5].timeSeconds);
    }
}

TEST_F (AnalysisChainFixture, OnsetMarksTheBlockWhereTheStableNoteChanges)
{
    auto signal = makeAnalysisTone (ToneShape::saw, chainMidiHz (40), rate, 48000, 0.2);
    const auto second = makeAnalysisTone (ToneShape::saw, chainMidiHz (41), rate, 48000, 0.2);
    signal.insert (signal.end(), second.begin(), second.end());
    // One second each of notes 40 and 41 (about 82.4 and 87.3 Hz), then half a second of silence.
    signal.resize (signal.size() + 24000, 0.0f);

    int previousNote = -1;
    bool previousValid = false;
    int changesTo41 = 0, onsets = 0, invalidations = 0;

    runSignal (signal, [&] (size_t)
    {
        const auto e = chain.getPitchEstimate();
        // An onset (offset 0) is expected in a block whose estimate is valid and either was
        // invalid before or names another note; every other block reports −1.
        const auto expectOnset = e.valid && (! previousValid || e.midiNote != previousNote);
        EXPECT_EQ (chain.getOnsetOffset(), expectOnset ? 0 : -1);
        changesTo41 += (e.valid && previousValid && previousNote == 40 && e.midiNote == 41) ? 1 : 0;
        onsets += chain.getOnsetOffset() == 0 ? 1 : 0;
        invalidations += (previousValid && ! e.valid) ? 1 : 0;
        previousNote = e.midiNote;
        previousValid = e.valid;
    });

    // Exactly one direct change from 40 to 41, two onsets and one loss of validity when the
    // silence starts.
    EXPECT_EQ (changesTo41, 1);
    EXPECT_EQ (onsets, 2) << "the first note and the change to 41";
    EXPECT_EQ (invalidations, 1);
}

TEST_F (AnalysisChainFixture, EventsCarryTheEstimateAndTheHarmonicLevels)
{
    // A full-scale sine has RMS 1/√2, i.e. 20 log10(0.7071) ≈ −3.0103 dB, nearly all of it in the
    // fundamental.
    runSignal (makeAnalysisTone (ToneShape::sine, 200.0, rate, 4080 * 4, 1.0));
    const auto events = drainEvents();
    ASSERT_EQ (events.size(), 4u);

    const auto& last = events.back();
    EXPECT_TRUE (last.pitchValid);
    EXPECT_NEAR (last.frequencyHz, 200.0f, 0.1f);
    // 200 Hz lies 12 log2(200/196) ≈ 0.35 semitone above note 55 and 0.65 below note 56, so it
    // rounds to 55.
    EXPECT_EQ (last.midiNote, 55);
    EXPECT_GT (last.confidence, 0.5f);
    EXPECT_NEAR (last.fullDb, -3.0103f, 0.01f);
    EXPECT_NEAR (last.fundamentalDb, -3.0103f, 0.1f);

    // The harmonic getter must return the newest event's values bit for bit.
    const auto harmonics = chain.getHarmonicLevelsDb();
    EXPECT_EQ (harmonics[0], last.fundamentalDb);
    EXPECT_EQ (harmonics[1], last.secondHarmonicDb);
    EXPECT_EQ (harmonics[2], last.thirdHarmonicDb);
}

TEST_F (AnalysisChainFixture, NonFiniteBurstLeavesEveryOutputFiniteAndThePitchIsFoundAgain)
{
    auto signal = makeAnalysisTone (ToneShape::saw, 55.0, rate, 48000 * 2, 0.3);

    // Samples 10000 to 11999, about 42 ms, alternate NaN and infinity.
    for (size_t i = 10000; i < 12000; ++i)
        signal[i] = (i % 2 == 0) ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();

    bool allFinite = true;
    runSignal (signal, [&] (size_t)
    {
        // Only the current block's samples are checked; the last block of 96000 − 187 × 512 = 256
        // samples fills half the buffer.
        for (int i = 0; i < block.getNumSamples(); ++i)
            allFinite = allFinite && std::isfinite (chain.getMonoBuffer()[i]);

        const auto e = chain.getPitchEstimate();
        const auto h = chain.getHarmonicLevelsDb();
        allFinite = allFinite && std::isfinite (e.frequencyHz) && std::isfinite (e.notePosition)
                 && std::isfinite (e.confidence) && std::isfinite (h[0]) && std::isfinite (h[1]) && std::isfinite (h[2]);
    });

    EXPECT_TRUE (allFinite);

    for (const auto& e : drainEvents())
        for (auto v : { e.frequencyHz, e.notePosition, e.confidence, e.fullDb, e.lowBandDb, e.midBandDb,
                        e.highBandDb, e.fundamentalDb, e.secondHarmonicDb, e.thirdHarmonicDb })
            EXPECT_TRUE (std::isfinite (v));

    const auto e = chain.getPitchEstimate();
    // By the end of the two seconds the tracker has found 55 Hz, note 33, again.
    EXPECT_TRUE (e.valid);
    EXPECT_NEAR (e.frequencyHz, 55.0f, 0.05f);
    EXPECT_EQ (e.midiNote, 33);

    std::vector<float> tail (40000);
    // The unread setup queue holds the first 63 blocks (32256 samples), which include the burst at
    // 10000; each of them must have come out finite.
    const auto got = chain.readSetupInput (tail.data(), 40000);
    for (int i = 0; i < got; ++i)
        ASSERT_TRUE (std::isfinite (tail[(size_t) i]));
}

TEST_F (AnalysisChainFixture, ProcessDoesNotAllocate)
{
    const auto signal = makeAnalysisTone (ToneShape::square, 65.4, rate, 4080 * 3, 0.3);
    std::vector<AnalysisEvent> events (64);
    std::vector<float> samples (40000);

    // The signal, event array and sample vector exist before the counter starts, so any count
    // comes from the chain.
    korvath::test::ScopedAllocationCounter counter;
    runSignal (signal);
    chain.popEvents (events.data(), 64);
    chain.readMonitorInput (samples.data(), 40000);
    EXPECT_EQ (counter.count(), 0);
}

TEST (AnalysisChain, MonoAndZeroChannelBlocksAndEverySampleRate)
{
    for (const auto rate : { 8000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        AnalysisChain chain;
        chain.prepare (rate, 256);
        juce::AudioBuffer<float> mono (1, 256), none (0, 256), one (1, 1);
        const auto tone = makeAnalysisTone (ToneShape::sine, 110.0, rate, (int) rate, 0.25);

        // Only whole blocks are fed, e.g. at 44100 Hz 172 blocks (44032 samples), skipping the
        // last 68.
        for (size_t start = 0; start + 256 <= tone.size(); start += 256)
        {
            std::copy (tone.data() + start, tone.data() + start + 256, mono.getWritePointer (0));
            chain.process (mono);
        }

        one.setSample (0, 0, 0.1f);
        // A one-channel, one-sample block must leave the estimate valid and near 110 Hz.
        chain.process (one);
        const auto e = chain.getPitchEstimate();
        EXPECT_TRUE (e.valid) << rate;
        EXPECT_NEAR (e.frequencyHz, 110.0f, 0.05f) << rate;

        // A block with no channels must still leave all 256 prepared mono samples finite.
        chain.process (none);
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (chain.getMonoBuffer()[i]));
    }
}

namespace
{
/** The chain's work done the plain way, one step after another: the channel average through the
    blocker sample by sample, the tracker over the block, then the analyser with the new
    fundamental, each window turned into an event on the spot. */
struct PlainChainReference
{
    korvath::dsp::PitchTracker tracker;
    korvath::dsp::EnergyAnalyzer analyser;
    // The blocker's one-sample memory for y[n] = x[n] − x[n−1] + 0.9993 y[n−1].
    float previousInput = 0.0f, previousOutput = 0.0f;
    korvath::dsp::PitchEstimate estimate;
    // Seconds of windows whose full level exceeded the monitor floor; an event gets the value
    // after its own window is counted.
    double activeSeconds = 0.0;
    // Harmonic levels of the latest window, −120 dB until the first one arrives.
    std::array<float, 3> harmonics { -120.0f, -120.0f, -120.0f };
    std::vector<AnalysisEvent> events;
    std::vector<float> mono;
    // 0 when this block starts a note, −1 otherwise, as getOnsetOffset reports.
    int onset = -1;

    explicit PlainChainReference (double rate)
    {
        // The reference tracker always runs the baseline build, so every chain build is compared
        // with that one result.
        tracker.limitBuild (korvath::dsp::SimdBuild::baseline);
        tracker.setSampleRate (rate);
        analyser.prepare (rate);
        // Called once per finished window from within analyser.process, after estimate has been
        // updated for the current block.
        analyser.onLevels = [this] (const korvath::dsp::EnergyAnalyzer::Levels& levels)
        {
            if (levels.fullDb > korvath::monitor::MonitorSettings().floorDb)
                activeSeconds += levels.blockSeconds;

            harmonics = { levels.fundamentalDb, levels.secondHarmonicDb, levels.thirdHarmonicDb };
            events.push_back (AnalysisChain::makeEvent (activeSeconds, estimate, levels));
        };
    }

    void process (const juce::AudioBuffer<float>& buffer)
    {
        const auto channels = buffer.getNumChannels();
        mono.assign ((size_t) buffer.getNumSamples(), 0.0f);

        for (size_t i = 0; i < mono.size(); ++i)
        {
            auto x = 0.0f;
            for (int ch = 0; ch < channels; ++ch)
                x += buffer.getSample (ch, (int) i);

            // Dividing by at least 1 keeps a zero-channel average at 0 instead of 0/0.
            x /= (float) std::max (channels, 1);
            // Only finite averages are clamped; a NaN or infinity reaches the blocker and is
            // caught below.
            if (std::isfinite (x))
                x = std::clamp (x, -korvath::dsp::loudestMeasuredSample, korvath::dsp::loudestMeasuredSample);
            auto y = x - previousInput + 0.9993f * previousOutput;

            // A non-finite output resets both memories to zero, so it does not stay in the
            // recursion and the next sample starts from zero.
            if (! std::isfinite (y))
                x = y = 0.0f;

            previousInput = x;
            previousOutput = y;
            mono[i] = y;
        }

        // The estimate from before this block decides whether the new one is an onset.
        const auto before = estimate;
        tracker.process (mono.data(), (int) mono.size());
        estimate = tracker.getEstimate();
        onset = (estimate.valid && (! before.valid || before.midiNote != estimate.midiNote)) ? 0 : -1;
        // Frequency 0 is passed while no pitch is valid.
        analyser.setFundamental (estimate.valid ? estimate.frequencyHz : 0.0f);
        analyser.process (mono.data(), (int) mono.size());
    }
};

/** A bass line with everything the analysis must get through: notes with and without vibrato (the
    resonators keep or change their tuning), silence (they stop), a DC step, a burst of NaN and
    infinity, and a stretch of the largest finite samples, far louder than anything is measured. Each
    channel differs. */
std::vector<float> chainReferenceSignal (double rate, int channel)
{
    std::vector<float> signal;
    // A seed per channel makes the channels differ while each run reproduces the same signal.
    std::mt19937 random (3u + (unsigned) channel);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    double phase = 0.0;

    for (int part = 0; part < 40; ++part)
    {
        // Each part lasts 0.05 to 0.45 s, e.g. 2400 to 21600 samples at 48 kHz.
        const auto length = (size_t) ((0.05 + 0.4 * unit (random)) * rate);
        // Notes 28 to 57.
        const auto hz = chainMidiHz (28 + (int) (30 * unit (random)));
        // Parts 3, 10, 17, 24, 31 and 38 are silent.
        const auto amplitude = part % 7 == 3 ? 0.0 : 0.05 + 0.5 * unit (random);
        const auto vibrato = part % 3 == 0 ? 0.03 : 0.0;
        // Parts 5, 16, 27 and 38 add a 0.4 offset; part 38, also silent, is a bare DC step.
        const auto offset = part % 11 == 5 ? 0.4 : 0.0;

        for (size_t i = 0; i < length; ++i)
        {
            phase += 2.0 * 3.141592653589793 * hz * (1.0 + vibrato * std::sin (30.0 * (double) i / rate)) / rate;
            // A fundamental plus a second harmonic at 0.4 whose phase shifts by the channel
            // number.
            signal.push_back ((float) (amplitude * (std::sin (phase) + 0.4 * std::sin (2.0 * phase + channel)) + offset));
        }

        if (part == 17)
            for (int i = 0; i < 500; ++i)
                signal.push_back (i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity());

        if (part == 29)
            signal.insert (signal.end(), 300, (channel % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max());
    }

    return signal;
}
} // namespace

TEST (AnalysisChain, EveryBuildComputesWhatThePlainStepsCompute)
{
    using korvath::dsp::SimdBuild;
    // memcmp compares bit patterns, so a difference in the last bit or in the sign of a zero
    // fails.
    auto sameBits = [] (const void* a, const void* b, size_t size) { return std::memcmp (a, b, size) == 0; };

    struct Case { double rate; int blockSize; int channels; };

    // Blocks of 512, 100 and 1500 samples with two, one and three channels.
    for (const auto c : { Case { 48000.0, 512, 2 }, Case { 44100.0, 100, 1 }, Case { 8000.0, 1500, 3 } })
    {
        std::vector<std::vector<float>> input;
        for (int ch = 0; ch < c.channels; ++ch)
            input.push_back (chainReferenceSignal (c.rate, ch));

        const auto length = input[0].size();

        for (const auto build : { SimdBuild::baseline, SimdBuild::avx2, SimdBuild::avx512 })
        {
            // Builds this machine cannot run are skipped rather than failed.
            if (! korvath::dsp::canRunSimdBuild (build))
                continue;

            PlainChainReference plain (c.rate);
            AnalysisChain chain;
            chain.limitBuild (build);
            chain.prepare (c.rate, c.blockSize);
            juce::AudioBuffer<float> buffer (c.channels, c.blockSize);
            // A fixed seed gives each build the same sequence of block sizes.
            std::mt19937 sizes (5);
            AnalysisEvent batch[64];
            size_t eventsSeen = 0;

            for (size_t start = 0, index = 0; start < length; ++index)
            {
                // Whole blocks, single samples and everything between.
                const auto n = (int) std::min<size_t> (index % 5 == 0 ? 1 : 1 + sizes() % (unsigned) c.blockSize, length - start);
                buffer.setSize (c.channels, n, false, false, true);
                for (int ch = 0; ch < c.channels; ++ch)
                    std::copy_n (input[(size_t) ch].data() + start, n, buffer.getWritePointer (ch));

                chain.process (buffer);
                plain.process (buffer);
                start += (size_t) n;

                const auto where = ::testing::Message() << c.rate << " Hz, build " << (int) build << ", block " << index;
                // Only the first n mono samples belong to this block.
                ASSERT_TRUE (sameBits (chain.getMonoBuffer(), plain.mono.data(), (size_t) n * sizeof (float))) << where;
                const auto e = chain.getPitchEstimate();
                ASSERT_EQ (e.valid, plain.estimate.valid) << where;
                ASSERT_EQ (e.midiNote, plain.estimate.midiNote) << where;
                ASSERT_TRUE (sameBits (&e.frequencyHz, &plain.estimate.frequencyHz, sizeof (float))) << where;
                ASSERT_TRUE (sameBits (&e.confidence, &plain.estimate.confidence, sizeof (float))) << where;
                ASSERT_EQ (chain.getOnsetOffset(), plain.onset) << where;
                const auto harmonics = chain.getHarmonicLevelsDb();
                ASSERT_TRUE (sameBits (harmonics.data(), plain.harmonics.data(), sizeof (harmonics))) << where;

                // Events are drained after each block and matched in order with the reference's
                // list; ASSERT_LT stops the test if the chain produces more.
                for (int got; (got = chain.popEvents (batch, 64)) > 0;)
                {
                    for (int k = 0; k < got; ++k, ++eventsSeen)
                    {
                        ASSERT_LT (eventsSeen, plain.events.size()) << where;
                        const auto& p = plain.events[eventsSeen];
                        const auto& a = batch[k];
                        ASSERT_TRUE (a.timeSeconds == p.timeSeconds && a.pitchValid == p.pitchValid && a.midiNote == p.midiNote) << where;
                        for (const auto& [x, y] : { std::pair { a.frequencyHz, p.frequencyHz }, { a.notePosition, p.notePosition },
                                                   { a.confidence, p.confidence }, { a.fullDb, p.fullDb }, { a.lowBandDb, p.lowBandDb },
                                                   { a.midBandDb, p.midBandDb }, { a.highBandDb, p.highBandDb },
                                                   { a.fundamentalDb, p.fundamentalDb }, { a.secondHarmonicDb, p.secondHarmonicDb },
                                                   { a.thirdHarmonicDb, p.thirdHarmonicDb } })
                            ASSERT_TRUE (sameBits (&x, &y, sizeof (float))) << where << ", event " << eventsSeen;
                    }
                }
            }

            // The totals must match, and more than 50 events ensure many windows were compared.
            EXPECT_EQ (eventsSeen, plain.events.size());
            EXPECT_GT (eventsSeen, 50u);
        }
    }
}
