/*
 * Tests Widener, a stereo stage that keeps the band below a split frequency mono and widens what
 * lies above it, reporting splitHz, correlation and active as atomics. The helpers build identical
 * left and right sums of sines, run a signal through process in blocks with a per-block enabled
 * state, and measure RMS and the side signal (L - R) / 2. The cases fix the delay ring length per
 * rate and how mode scales depth and rate. They also cover where the split lies, mono bass, an
 * unchanged L + R, the correlation's definition, click-free switching, and mono, oversized, empty,
 * non-finite and allocation-watched blocks.
 */
#include "engine/stages/Widener.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

using korvath::dsp::PlaybackProfile;
using korvath::dsp::Widener;

namespace
{
constexpr double wideFs = 48000.0;

// Left and right channels as plain vectors of equal length, read by index in wideSide and wideRms.
struct WideStereo
{
    std::vector<float> left, right;
};

WideStereo wideIdenticalTones (std::initializer_list<double> frequencies, float amplitude, int numSamples)
{
    // right starts empty and is copied from left once every sample is summed, so both channels
    // match bit for bit.
    WideStereo s { std::vector<float> ((size_t) numSamples), {} };
    for (int i = 0; i < numSamples; ++i)
        for (const auto hz : frequencies)
            s.left[(size_t) i] += amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / wideFs);
    s.right = s.left;
    return s;
}

/** Runs the signal through the stage in blocks; switchAt gives the enabled state per block index. */
template <typename EnabledForBlock>
WideStereo wideRun (Widener& wide, const WideStereo& in, Widener::Params params, EnabledForBlock enabledForBlock,
                    const PlaybackProfile& profile = {}, int blockSize = 256)
{
    // One buffer of blockSize is reused; the last block may be shorter, and only its first n
    // samples are copied in and out.
    juce::AudioBuffer<float> buffer (2, blockSize);
    WideStereo out;
    for (size_t start = 0, block = 0; start < in.left.size(); start += (size_t) blockSize, ++block)
    {
        const auto n = (int) std::min ((size_t) blockSize, in.left.size() - start);
        std::copy_n (in.left.begin() + (long) start, n, buffer.getWritePointer (0));
        std::copy_n (in.right.begin() + (long) start, n, buffer.getWritePointer (1));
        // params is a local copy, so setting enabled per block never touches the caller's Params.
        params.enabled = enabledForBlock (block);
        wide.process (buffer, n, profile, params);
        out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
    }
    return out;
}

WideStereo wideRun (Widener& wide, const WideStereo& in, const Widener::Params& params, const PlaybackProfile& profile = {})
{
    // Keeps the caller's enabled state for every block.
    return wideRun (wide, in, params, [&] (size_t) { return params.enabled; }, profile);
}

double wideRms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (auto i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    // Measures only samples from index from onward, so the start of a run, where the filters
    // settle, can be left out.
    return std::sqrt (sum / (double) (x.size() - from));
}

std::vector<float> wideSide (const WideStereo& s)
{
    std::vector<float> side (s.left.size());
    for (size_t i = 0; i < side.size(); ++i)
        side[i] = (s.left[i] - s.right[i]) * 0.5f;
    return side;
}

Widener::Params wideOn()
{
    // Default Params with only enabled turned on, so each test changes just the field it studies.
    Widener::Params p;
    p.enabled = true;
    return p;
}
} // namespace

TEST (Widener, DelayRingLengthFollowsTheSampleRate)
{
    struct Case { double fs; int length; };
    // Each expected length is 2% of the rate plus 4: 48000 × 0.02 + 4 = 964 and 8000 × 0.02 + 4 =
    // 164. A rate of 0 gets the 48 kHz length.
    for (const auto& c : { Case { 48000.0, 964 }, Case { 44100.0, 886 }, Case { 8000.0, 164 },
                           Case { 192000.0, 3844 }, Case { 0.0, 964 } })
    {
        Widener wide;
        wide.prepare (c.fs, 512);
        EXPECT_EQ (wide.getDelayRingLength(), c.length) << c.fs;
    }
}

TEST (Widener, ModesScaleDepthAndRate)
{
    struct Case { int mode; float depthMs, rateHz; };
    // At depth and rate 100 the three modes give 8.4 ms / 1 Hz, 6 ms / 2 Hz and 2.4 ms / 0.3 Hz;
    // mode 7 lies outside them and gets mode 2's values.
    for (const auto& c : { Case { 0, 8.4f, 1.0f }, Case { 1, 6.0f, 2.0f }, Case { 2, 2.4f, 0.3f }, Case { 7, 2.4f, 0.3f } })
    {
        Widener::Params p;
        p.depth = 100.0f;
        p.rate = 100.0f;
        p.mode = c.mode;
        const auto m = Widener::modulationFor (p);
        EXPECT_FLOAT_EQ (m.depthMs, c.depthMs) << c.mode;
        EXPECT_FLOAT_EQ (m.rateHz, c.rateHz) << c.mode;
    }
    const auto defaults = Widener::modulationFor (Widener::Params {});
    EXPECT_FLOAT_EQ (defaults.depthMs, 3.0f);
    EXPECT_FLOAT_EQ (defaults.rateHz, 0.8f);

    // End to end: "Dimension" at full depth with the oscillators standing still puts the three
    // taps at 8 ms and 8 ms plus and minus 2.4 ms x sin 120 degrees.
    Widener wide;
    wide.prepare (wideFs, 256);
    auto p = wideOn();
    p.mode = 2;
    p.depth = 100.0f;
    p.rate = 0.0f;
    // An impulse at sample 4800 in both channels: the dry impulse cancels in the side signal, so
    // the peaks found there come from the taps.
    WideStereo impulse { std::vector<float> (9600), {} };
    impulse.left[4800] = 1.0f;
    impulse.right = impulse.left;
    const auto side = wideSide (wideRun (wide, impulse, p));

    std::vector<int> peaks;
    // Local maxima above 0.05, counted from the impulse; the loop stops at 9598 so side[i + 1]
    // stays in range.
    for (int i = 4801; i < 9599; ++i)
        if (side[(size_t) i] > 0.05f && side[(size_t) i] >= side[(size_t) i - 1] && side[(size_t) i] > side[(size_t) i + 1])
            peaks.push_back (i - 4800);
    // 2.4 ms at 48 kHz is 115.2 samples, and times sin 120° ≈ 0.866 that gives about 99.8. The
    // outer taps are therefore expected near 284.2 and 483.8 around the 384-sample (8 ms) centre,
    // within 1.5 samples.
    const auto swing = 2.4e-3 * wideFs * std::sin (juce::MathConstants<double>::twoPi / 3.0);
    ASSERT_EQ (peaks.size(), 3u);
    EXPECT_NEAR (peaks[0], 384.0 - swing, 1.5);
    EXPECT_NEAR (peaks[1], 384.0, 1.5);
    EXPECT_NEAR (peaks[2], 384.0 + swing, 1.5);
}

TEST (Widener, SplitNeverLiesBelowTheProfilesSubBand)
{
    struct Case { float subUpper, lowHz, split; };
    // The split comes out as the larger of subUpperHz and lowHz in the first two cases; in the
    // third both lie below 55 and the test expects 55.
    for (const auto& c : { Case { 90.0f, 55.0f, 90.0f }, Case { 90.0f, 150.0f, 150.0f }, Case { 20.0f, 30.0f, 55.0f } })
    {
        Widener wide;
        wide.prepare (wideFs, 256);
        auto p = wideOn();
        p.lowHz = c.lowHz;
        PlaybackProfile profile;
        profile.subUpperHz = c.subUpper;
        // splitHz is read after a short run, once process has seen both the params and the
        // profile.
        wideRun (wide, wideIdenticalTones ({ 1000.0 }, 0.1f, 512), p, profile);
        EXPECT_EQ (wide.splitHz.load(), c.split);
    }
}

TEST (Widener, KeepsTheLowBandMonoAndWidensAbove)
{
    // Split at 150 Hz (wide.lowHz above the profile's 90 Hz); identical channels.
    for (const auto amount : { 100.0f, 150.0f })
    {
        auto p = wideOn();
        p.amount = amount;

        Widener low;
        low.prepare (wideFs, 256);
        // 75 Hz is one octave under the 150 Hz split; 48000 samples is one second, and only the
        // second half, from sample 24000, is measured.
        const auto below = wideRun (low, wideIdenticalTones ({ 75.0 }, 0.5f, 48000), p);
        // Side RMS over left RMS in dB; with identical input, any side energy here leaked through
        // the low band.
        const auto leakDb = 20.0 * std::log10 (wideRms (wideSide (below), 24000) / wideRms (below.left, 24000));
        std::printf ("[ widener ] amount %.0f: side leak one octave below the split %.1f dB\n", amount, leakDb);
        // Below -40 dB the side is under 1% of the channel's level.
        EXPECT_LT (leakDb, -40.0);
        EXPECT_GT (low.correlation.load(), 0.9999f);

        Widener high;
        high.prepare (wideFs, 256);
        const auto above = wideRun (high, wideIdenticalTones ({ 2000.0 }, 0.5f, 48000), p);
        // A tone of amplitude 0.5 has an RMS of about 0.354, so a side RMS over 0.1 means real
        // widening above the split.
        EXPECT_GT (wideRms (wideSide (above), 24000), 0.1);
        EXPECT_LT (high.correlation.load(), 0.9f);
    }
}

TEST (Widener, PreservesTheSumAndReportsCorrelationAsDefined)
{
    // A fixed seed, so the noise and the sums checked below are the same on every run.
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    WideStereo in { std::vector<float> (4096), std::vector<float> (4096) };
    for (size_t i = 0; i < in.left.size(); ++i)
        in.left[i] = noise (rng), in.right[i] = 0.5f * in.left[i] + noise (rng);

    Widener wide;
    wide.prepare (wideFs, 256);
    const auto out = wideRun (wide, in, wideOn());
    double lr = 0, ll = 0, rr = 0;
    for (size_t i = 0; i < out.left.size(); ++i)
    {
        // Per sample, L + R out equals L + R in within 1e-6, so the stage changes only the side.
        EXPECT_NEAR (out.left[i] + out.right[i], in.left[i] + in.right[i], 1.0e-6f);
        // 4096 samples are exactly 16 blocks of 256, so this window is the final block, the one
        // the correlation reading is expected to describe.
        if (i >= out.left.size() - 256)
            lr += (double) out.left[i] * out.right[i], ll += (double) out.left[i] * out.left[i], rr += (double) out.right[i] * out.right[i];
    }
    // The ratio of the cross sum to the root of the energy product, with no mean removed.
    EXPECT_NEAR (wide.correlation.load(), lr / std::sqrt (ll * rr), 1.0e-5);

    // Opposite channels below the split read -1; a silent block reads 1.
    auto opposite = wideIdenticalTones ({ 60.0 }, 0.5f, 2048);
    for (auto& v : opposite.right)
        v = -v;
    wideRun (wide, opposite, wideOn());
    // At 60 Hz, below the split, the opposite channels stay opposite and read -1.
    EXPECT_NEAR (wide.correlation.load(), -1.0f, 1.0e-3f);
    wideRun (wide, WideStereo { std::vector<float> (48000), std::vector<float> (48000) }, wideOn());
    // Silent channels make the ratio 0 / 0; the test expects the stage to report 1 for that case.
    EXPECT_EQ (wide.correlation.load(), 1.0f);
}

TEST (Widener, SwitchingMidNoteDoesNotClick)
{
    // A note with content above the split; on for about 0.5 s, off for 0.5 s, on again, at a few
    // switching phases. The added side signal's largest sample-to-sample step around a switch must
    // not exceed the one it has while running steadily.
    const auto note = wideIdenticalTones ({ 110.0, 1000.0 }, 0.3f, 72000);
    // 72000 samples is 1.5 s at 48 kHz. offBlock 94..99 places the switch-off at samples
    // 24064..25344, about 0.5 s, at six phases of the tones, and onBlock comes 94 blocks later.
    auto worstOffDb = -100.0, worstOnDb = -100.0;
    for (size_t offBlock = 94; offBlock < 100; ++offBlock)
    {
        const auto onBlock = offBlock + 94;
        Widener wide;
        wide.prepare (wideFs, 256);
        const auto out = wideRun (wide, note, wideOn(), [&] (size_t block) { return block < offBlock || block >= onBlock; });

        const auto wet = wideSide (out);
        const auto largestStep = [&] (size_t from, size_t to)
        {
            auto step = 0.0f;
            for (auto i = from; i < to; ++i)
                step = std::max (step, std::abs (wet[i] - wet[i - 1]));
            return step;
        };
        // Samples 12000 to 24000 run while the stage is on and settled, before any switch.
        const auto steady = largestStep (12000, 24000);
        // Each window starts 2000 samples before a switch and ends 12000 after it, covering the
        // whole fade; the ratio in dB must stay under +0.5.
        worstOffDb = std::max (worstOffDb, 20.0 * std::log10 (largestStep (offBlock * 256 - 2000, offBlock * 256 + 12000) / steady));
        worstOnDb = std::max (worstOnDb, 20.0 * std::log10 (largestStep (onBlock * 256 - 2000, onBlock * 256 + 12000) / steady));

        // Once the fade-out has finished the buffer passes bit-identical.
        for (auto i = offBlock * 256 + 12000; i < onBlock * 256; ++i)
            ASSERT_EQ (out.left[i], note.left[i]) << i;
    }
    std::printf ("[ widener ] largest wet step around switching off %+.1f dB, on %+.1f dB (relative to steady)\n", worstOffDb, worstOnDb);
    EXPECT_LT (worstOffDb, 0.5);
    EXPECT_LT (worstOnDb, 0.5);
}

TEST (Widener, MonoZeroAmountEdgeBlocksAndNonFiniteInputStaySafe)
{
    Widener wide;
    wide.prepare (wideFs, 256);

    // A one-channel buffer: the test expects it back unchanged and the stage reported inactive.
    juce::AudioBuffer<float> mono (1, 256);
    for (int i = 0; i < 256; ++i)
        mono.setSample (0, i, std::sin ((float) i * 0.3f));
    juce::AudioBuffer<float> monoCopy (mono);
    wide.process (mono, 256, {}, wideOn());
    EXPECT_FALSE (wide.active.load());
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (mono.getSample (0, i), monoCopy.getSample (0, i));

    auto zero = wideOn();
    zero.amount = 0.0f;
    const auto tone = wideIdenticalTones ({ 3000.0 }, 0.5f, 1024);
    // Amount 0 with a 3 kHz tone, well above the split, must return the input bit for bit.
    const auto untouched = wideRun (wide, tone, zero);
    EXPECT_EQ (untouched.left, tone.left);
    EXPECT_FALSE (wide.active.load());

    juce::AudioBuffer<float> tooLong (2, 1024);
    tooLong.clear();
    tooLong.setSample (0, 10, 1.0f);
    // 1024 samples against the block size of 256 given to prepare: the buffer is expected back as
    // given, with the impulse still only in the left channel.
    wide.process (tooLong, 1024, {}, wideOn());
    EXPECT_EQ (tooLong.getSample (0, 10), 1.0f);
    EXPECT_EQ (tooLong.getSample (1, 10), 0.0f);

    for (const auto fs : { 8000.0, 44100.0, 192000.0 })
    {
        // Re-prepared per rate with a block size of 64; the buffer has a third channel the stage
        // must leave alone.
        wide.prepare (fs, 64);
        juce::AudioBuffer<float> buffer (3, 64);
        korvath::test::ScopedAllocationCounter counter;
        const auto before = counter.count();
        for (int b = 0; b < 200; ++b)
        {
            for (int ch = 0; ch < 3; ++ch)
                for (int i = 0; i < 64; ++i)
                    buffer.setSample (ch, i, 0.5f * std::sin ((float) (b * 64 + i) * (0.2f + 0.1f * (float) ch)));
            // Block 3 carries a NaN in the left channel and an infinity in the right.
            if (b == 3)
                buffer.setSample (0, 5, std::numeric_limits<float>::quiet_NaN()), buffer.setSample (1, 9, std::numeric_limits<float>::infinity());
            // The length cycles: 0 when b % 7 == 0, 1 when b % 5 == 0, otherwise 64. For example b
            // = 35 gives 0 and b = 10 gives 1.
            wide.process (buffer, b % 7 == 0 ? 0 : (b % 5 == 0 ? 1 : 64), {}, wideOn());
            // Only from block 21 on must the output be finite again; the blocks just after the bad
            // samples are not checked.
            if (b > 20)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 64; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << fs;
            }
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (buffer.getSample (2, i), 0.5f * std::sin ((float) (b * 64 + i) * 0.4f));
        }
        EXPECT_EQ (counter.count(), before) << fs;
        EXPECT_TRUE (std::isfinite (wide.correlation.load()));
    }
}

TEST (Widener, SwitchingOnAfterBriefAndLongFadesAllocatesNothingAndDoesNotClick)
{
    // Off for about 0.3 s (faded for about a tenth of a second: the sections carry on from where
    // they stopped) and for about 1 s (the kept mid signal warms the sections up from rest).
    for (const auto fs : { 8000.0, 48000.0, 192000.0 })
    {
        for (const auto offSeconds : { 0.3, 1.0 })
        {
            constexpr int block = 64;
            // At 48 kHz there are 750 blocks per second, so offBlock is 375 and a 0.3 s pause puts
            // onBlock at 600. The total is then (600 + 225) × 64 = 52800 samples.
            const auto blocksPerSecond = fs / block;
            const auto offBlock = (size_t) (0.5 * blocksPerSecond), onBlock = offBlock + (size_t) (offSeconds * blocksPerSecond);
            const auto total = (onBlock + (size_t) (0.3 * blocksPerSecond)) * block;

            WideStereo note { std::vector<float> (total), {} };
            for (size_t i = 0; i < total; ++i)
                note.left[i] = 0.3f * (float) (std::sin (juce::MathConstants<double>::twoPi * 110.0 * (double) i / fs)
                                               + std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) i / fs));
            note.right = note.left;

            Widener wide;
            wide.prepare (fs, block);
            juce::AudioBuffer<float> buffer (2, block);
            WideStereo out;
            // Reserved in full so that the inserts below do not allocate while the counter
            // watches.
            out.left.reserve (total);
            out.right.reserve (total);
            korvath::test::ScopedAllocationCounter counter;
            const auto before = counter.count();
            for (size_t b = 0; b * block < total; ++b)
            {
                std::copy_n (note.left.begin() + (long) (b * block), block, buffer.getWritePointer (0));
                std::copy_n (note.right.begin() + (long) (b * block), block, buffer.getWritePointer (1));
                auto p = wideOn();
                p.enabled = b < offBlock || b >= onBlock;
                wide.process (buffer, block, {}, p);
                out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
                out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + block);
            }
            EXPECT_EQ (counter.count(), before) << fs;

            const auto wet = wideSide (out);
            auto largestStep = [&] (size_t from, size_t to)
            {
                auto step = 0.0f;
                for (auto i = from; i < to; ++i)
                    step = std::max (step, std::abs (wet[i] - wet[i - 1]));
                return step;
            };
            // The second half of the first on period serves as the steady reference.
            const auto steady = largestStep ((offBlock * block) / 2, offBlock * block);
            // From one block before switching on to the end, the largest step may exceed the
            // steady one by at most 6%.
            const auto aroundOn = largestStep (onBlock * block - block, total);
            EXPECT_LE (aroundOn, steady * 1.06f) << fs << " Hz, off " << offSeconds << " s";
            // The final 0.1 s must show a side RMS over 0.01, so widening came back after the
            // pause.
            EXPECT_GT (wideRms (wet, total - (size_t) (0.1 * fs)), 0.01) << fs;
        }
    }
}
