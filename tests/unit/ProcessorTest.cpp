/*
 * Exercises KorvathAudioProcessor through its public interface. It checks the plugin's fixed
 * answers and bus layouts, the playback profile read from three parameters, the one-block fades on
 * a chain reorder, the bypass gain ramp, mono fold, and the output, monitor and post-EQ sample
 * queues. It also covers the clip flag, the automatic recorder gate, splitting oversized blocks,
 * behaviour across rates, sizes and layouts, and the absence of allocation while processing.
 * ProcessorFixture provides a shared processor that is prepared with a stereo configuration. Tests
 * that need another layout, or a processor with no history, build their own instead. Parameters
 * are always set in plain units through setRaw, and StoppedPlayHead stands in for a host whose
 * transport is stopped.
 */
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace
{
// Converts a value in the parameter's own units to the normalised 0 to 1 range before notifying.
// The lookup result is used directly, so id must name a parameter in the tree.
void setRaw (KorvathAudioProcessor& p, const char* id, float plainValue)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

void fill (juce::AudioBuffer<float>& buffer, float value)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, buffer.getNumSamples());
}

// phase is passed by reference so that consecutive blocks continue one unbroken sine. Each sample
// is written with the same value on every channel.
void fillSine (juce::AudioBuffer<float>& buffer, double& phase, double hz, double sampleRate, float amplitude)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto v = amplitude * (float) std::sin (phase);
        phase += juce::MathConstants<double>::twoPi * hz / sampleRate;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, v);
    }
}
} // namespace

struct ProcessorFixture : ::testing::Test
{
    KorvathAudioProcessor processor;
    juce::MidiBuffer midi;

    // Channel counts and rate are set with setPlayConfigDetails before prepareToPlay, so
    // preparation sees the layout that the tests process with.
    void prepare (double sampleRate, int blockSize)
    {
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void run (juce::AudioBuffer<float>& buffer) { processor.processBlock (buffer, midi); }
};

namespace
{
// Reports only that the transport is not playing; every other position field stays unset.
class StoppedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (false);
        return info;
    }
};
} // namespace

TEST_F (ProcessorFixture, FixedAnswersAndBusLayouts)
{
    EXPECT_EQ (processor.getName(), juce::String ("Korvath"));
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String ("Default"));
    EXPECT_TRUE (processor.hasEditor());

    using Set = juce::AudioChannelSet;
    auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    // Only matching mono-to-mono and stereo-to-stereo layouts are accepted; mixed, surround and
    // disabled buses are rejected.
    EXPECT_TRUE (processor.isBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (processor.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout (Set::disabled(), Set::disabled())));

    prepare (48000.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

TEST_F (ProcessorFixture, PlaybackProfileReadsItsThreeParameters)
{
    using korvath::dsp::PlaybackProfile;
    // With untouched parameters the profile equals a default-constructed one.
    EXPECT_EQ (processor.getPlaybackProfile(), PlaybackProfile {});

    setRaw (processor, "monitor.profileLowHz", 45.0f);
    setRaw (processor, "monitor.profileRolloff", 24.0f);
    setRaw (processor, "monitor.profileSubUpperHz", 110.0f);
    EXPECT_EQ (processor.getPlaybackProfile(), (PlaybackProfile { 45.0f, 24.0f, 110.0f }));

    // Each field on its own makes two profiles differ.
    const PlaybackProfile base { 45.0f, 24.0f, 110.0f };
    // Each alternative differs from base in exactly one field by 1, so both != and == are checked
    // for every field.
    for (const auto& other : { PlaybackProfile { 46.0f, 24.0f, 110.0f }, PlaybackProfile { 45.0f, 25.0f, 110.0f },
                               PlaybackProfile { 45.0f, 24.0f, 111.0f } })
    {
        EXPECT_NE (base, other);
        EXPECT_FALSE (base == other);
    }
}

TEST_F (ProcessorFixture, OrderChangeFadesOneBlockOutAndOneIn)
{
    struct Case { int n; std::vector<float> out; std::vector<float> in; };
    // With n = 4 the fade steps by 1/(n−1): out runs 1, 2/3, 1/3, 0 and in runs 0, 1/3, 2/3, 1.
    // With n = 1 the fade-out block passes the sample at full level and the fade-in block gives
    // zero.
    const Case cases[] { { 4, { 1.0f, 2.0f / 3.0f, 1.0f / 3.0f, 0.0f }, { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f } },
                         { 1, { 1.0f }, { 0.0f } } };

    for (const auto& c : cases)
    {
        KorvathAudioProcessor p;
        p.setPlayConfigDetails (2, 2, 48000.0, c.n);
        p.prepareToPlay (48000.0, c.n);
        // The compressor at amount 0 in Fill mode passes audio unchanged, but counts as a stage that is on.
        setRaw (p, "comp.enabled", 1.0f);
        setRaw (p, "comp.amount", 0.0f);

        juce::AudioBuffer<float> buffer (2, c.n);
        fill (buffer, 0.5f);
        p.processBlock (buffer, midi);

        // A partial order is accepted, and the readback is a full list of all six stages that ends
        // with the two named ones.
        p.setChainOrderText ("comp,wide");
        EXPECT_EQ (p.getChainOrderText(), juce::String ("sub,eq,harm,sat,comp,wide"));

        juce::AudioBuffer<float> empty (2, 0);
        p.processBlock (empty, midi); // a 0-sample block must not advance the fade

        // The first block after the change is the fade-out and the second is the fade-in. Both are
        // compared against the 0.5 input scaled by the expected gain curve, on both channels.
        for (const auto* expected : { &c.out, &c.in })
        {
            fill (buffer, 0.5f);
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.n; ++i)
                    EXPECT_NEAR (buffer.getSample (ch, i), 0.5f * (*expected)[(size_t) i], 1e-6f) << "n=" << c.n << " i=" << i;
        }

        fill (buffer, 0.5f);
        p.processBlock (buffer, midi);
        // The third block is back at the plain input level, so each fade lasts exactly one block.
        EXPECT_NEAR (buffer.getSample (0, 0), 0.5f, 1e-6f) << "the fade lasts exactly one block each way";
    }
}

TEST_F (ProcessorFixture, OrderChangeWithEveryStageOffOrBypassedIsImmediate)
{
    // Covers both cases that skip the fade: no stage enabled, and a stage enabled but the global
    // bypass on.
    for (const bool bypassWithStageOn : { false, true })
    {
        KorvathAudioProcessor p;
        p.setPlayConfigDetails (2, 2, 48000.0, 64);
        p.prepareToPlay (48000.0, 64);
        if (bypassWithStageOn)
        {
            setRaw (p, "comp.enabled", 1.0f);
            setRaw (p, "global.bypass", 1.0f);
        }

        juce::AudioBuffer<float> buffer (2, 64);
        fill (buffer, 0.25f);
        p.processBlock (buffer, midi);
        p.setChainOrderText ("wide,comp,sat,harm,eq");

        fill (buffer, 0.25f);
        p.processBlock (buffer, midi);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 63), 0.25f) << "no fade-out when no stage is on";
    }
}

TEST_F (ProcessorFixture, BypassRampsOutputGainToUnity)
{
    // Setting the gain before prepare lets the gain smoother start from -6 dB, which is a factor
    // of 10^(-0.3) ≈ 0.501.
    setRaw (processor, "global.outputGain", -6.0f);
    prepare (48000.0, 480);
    juce::AudioBuffer<float> buffer (2, 480);

    fill (buffer, 0.5f);
    run (buffer);
    EXPECT_NEAR (buffer.getSample (0, 0), 0.5f * std::pow (10.0f, -0.3f), 1e-6f) << "prepare starts at the current gain";

    setRaw (processor, "global.bypass", 1.0f);
    fill (buffer, 0.5f);
    run (buffer);
    // The first sample after bypass is switched on is still close to the reduced level, because
    // the gain ramps up instead of jumping.
    EXPECT_LT (buffer.getSample (0, 0), 0.5f * std::pow (10.0f, -0.3f) + 0.01f) << "a 20 ms ramp, not a jump";
    // Four more blocks of 480 take the total past 20 ms (960 samples) of ramp, so the last sample
    // is at unity.
    for (int block = 0; block < 4; ++block)
    {
        fill (buffer, 0.5f);
        run (buffer);
    }
    EXPECT_FLOAT_EQ (buffer.getSample (1, 479), 0.5f);
}

TEST_F (ProcessorFixture, MonoFoldAveragesLeftAndRight)
{
    prepare (48000.0, 32);
    processor.monoFold = true;
    juce::AudioBuffer<float> buffer (2, 32);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.8f, 32);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -0.2f, 32);
    run (buffer);
    // (0.8 + (−0.2)) / 2 = 0.3, written to both channels.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 5), 0.3f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 5), 0.3f);

    KorvathAudioProcessor mono;
    mono.setPlayConfigDetails (1, 1, 48000.0, 32);
    mono.prepareToPlay (48000.0, 32);
    mono.monoFold = true;
    juce::AudioBuffer<float> single (1, 32);
    fill (single, 0.8f);
    mono.processBlock (single, midi);
    EXPECT_FLOAT_EQ (single.getSample (0, 5), 0.8f);
    std::vector<float> queued (64);
    // One 32-sample block queues 32 output samples, one per frame, even though 64 were asked for.
    ASSERT_EQ (mono.readOutputSamples (queued.data(), 64), 32);
    EXPECT_FLOAT_EQ (queued[5], 0.8f) << "a mono channel average divides by 1";
}

TEST_F (ProcessorFixture, QueuesDropWholeBlocksWhenFull)
{
    prepare (48000.0, 512);
    std::vector<float> out (40000);
    // Nothing has been processed yet, so reading from the empty queue returns 0.
    EXPECT_EQ (processor.readOutputSamples (out.data(), 100), 0);

    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 70; ++block)
    {
        // Both channels carry the block index, so the queued first sample of each block equals
        // that index.
        buffer.getWritePointer (0)[0] = (float) block; // left
        buffer.getWritePointer (1)[0] = (float) block; // right
        run (buffer);
    }

    // 32767 free places hold 63 blocks of 512 (32256); the 64th and later are dropped whole.
    EXPECT_EQ (processor.readOutputSamples (out.data(), 40000), 63 * 512);
    // The first sample of the 63rd kept block is 62. Blocks 0 to 62 were kept in order, and later
    // blocks were dropped instead of overwriting them.
    EXPECT_EQ (out[62 * 512], 62.0f);
    // The monitor queue can be drained in two reads; the second returns the rest of the 63 blocks.
    EXPECT_EQ (processor.readMonitorSamples (out.data(), 100), 100);
    EXPECT_EQ (processor.readMonitorSamples (out.data(), 40000), 63 * 512 - 100);
    EXPECT_EQ (processor.readPostEqSamples (out.data(), 40000), 63 * 512) << "the eq slot runs every block";

    // Once the output queue is drained, the next block fits again.
    run (buffer);
    EXPECT_EQ (processor.readOutputSamples (out.data(), 40000), 512) << "room again after a read";
}

TEST_F (ProcessorFixture, ClipFlagAboveThresholdOnly)
{
    prepare (48000.0, 16);
    juce::AudioBuffer<float> buffer (2, 16);

    buffer.clear();
    // A magnitude of 0.999 is not counted as a clip, and the sample's negative sign makes no
    // difference.
    buffer.setSample (1, 7, -0.999f);
    run (buffer);
    EXPECT_FALSE (processor.clipFlag.load());

    buffer.clear();
    buffer.setSample (1, 7, -0.9991f);
    run (buffer);
    // exchange both reads the flag and clears it, as the status bar would.
    EXPECT_TRUE (processor.clipFlag.exchange (false));

    buffer.clear();
    run (buffer);
    EXPECT_FALSE (processor.clipFlag.load()) << "only the status bar clears the flag; silence never sets it";
}

TEST_F (ProcessorFixture, AutoRecorderGateOpensAtTwoSecondsAndClosesAtThree)
{
    const double sr = 8000.0;
    const int n = 100;
    prepare (sr, n);
    juce::AudioBuffer<float> buffer (2, n);
    double phase = 0.0;

    // The automatic queue is drained only by the capture service's timer, which does not run here.
    auto& queued = processor.learn.autoFifo;
    // At 8 kHz and 100 samples per block, 2 s is block 160. The gate must stay closed for blocks 1
    // to 159 and open exactly on block 160.
    const int openBlock = (int) (2 * sr) / n;   // block index at which exactly 2 s of signal is reached
    for (int block = 1; block <= openBlock; ++block)
    {
        fillSine (buffer, phase, 110.0, sr, 0.5f);
        run (buffer);
        EXPECT_EQ (processor.learn.autoRecordingActive.load(), block == openBlock) << "block " << block;
    }
    // The queue then holds exactly 100 samples, from the opening block alone.
    EXPECT_EQ (queued.getNumReady(), n) << "the block that opens the gate is pushed";

    // A stopped transport is silence from its first sample, whatever the analysis filters still ring with.
    StoppedPlayHead stopped;
    processor.setPlayHead (&stopped);
    // 3 s of silence is 240 blocks. The gate is still open on blocks 1 to 239 and closes on block
    // 240.
    const int closeBlock = (int) (3 * sr) / n;
    for (int block = 1; block <= closeBlock; ++block)
    {
        fillSine (buffer, phase, 110.0, sr, 0.5f);
        run (buffer);
        EXPECT_EQ (processor.learn.autoRecordingActive.load(), block < closeBlock) << "silent block " << block;
    }
    // 100 samples from the opening block plus 239 silent blocks of 100 make 24000, which equals
    // closeBlock · n.
    EXPECT_EQ (queued.getNumReady(), closeBlock * n) << "every silent block but the closing one is pushed";
}

TEST_F (ProcessorFixture, AutoRecorderTreatsStoppedTransportAsSilenceAndResetsWhenNotAllowed)
{
    const double sr = 8000.0;
    const int n = 400;
    prepare (sr, n);
    juce::AudioBuffer<float> buffer (2, n);
    double phase = 0.0;

    StoppedPlayHead stopped;
    processor.setPlayHead (&stopped);
    // 60 blocks of 400 samples is 3 s of sine, but a stopped transport counts as silence, so the
    // gate never opens.
    for (int block = 0; block < 60; ++block)
    {
        fillSine (buffer, phase, 110.0, sr, 0.5f);
        run (buffer);
    }
    EXPECT_FALSE (processor.learn.autoRecordingActive.load());

    // With no play head the signal counts as playing. 40 blocks of 400 samples is exactly 2 s,
    // which opens the gate.
    processor.setPlayHead (nullptr);
    for (int block = 0; block < 40; ++block)
    {
        fillSine (buffer, phase, 110.0, sr, 0.5f);
        run (buffer);
    }
    EXPECT_TRUE (processor.learn.autoRecordingActive.load());

    // A single block with automatic recording disallowed closes the gate.
    processor.learn.autoAllowed = false;
    fillSine (buffer, phase, 110.0, sr, 0.5f);
    run (buffer);
    EXPECT_FALSE (processor.learn.autoRecordingActive.load());

    processor.learn.autoAllowed = true;
    // 39 blocks is 1.95 s, one block short of the 2 s needed; the 40th block opens the gate again.
    for (int block = 0; block < 39; ++block)
    {
        fillSine (buffer, phase, 110.0, sr, 0.5f);
        run (buffer);
    }
    EXPECT_FALSE (processor.learn.autoRecordingActive.load()) << "the signal count restarted from 0";
    fillSine (buffer, phase, 110.0, sr, 0.5f);
    run (buffer);
    EXPECT_TRUE (processor.learn.autoRecordingActive.load());
}

TEST_F (ProcessorFixture, BlocksLongerThanPreparedAreProcessedInChunks)
{
    setRaw (processor, "global.outputGain", -6.0f);
    prepare (48000.0, 64);
    // 209 samples against a prepared size of 64 is split into chunks of 64, 64, 64 and 17.
    juce::AudioBuffer<float> buffer (2, 64 * 3 + 17);
    fill (buffer, 0.5f);
    run (buffer);
    const auto expected = 0.5f * std::pow (10.0f, -0.3f);
    // The probes cover both ends of the first chunk, a point inside a later chunk, and the last
    // sample of the short tail chunk. Each has the full -6 dB gain.
    for (int i : { 0, 63, 64, 150, 64 * 3 + 16 })
        EXPECT_NEAR (buffer.getSample (1, i), expected, 1e-6f) << i;

    std::vector<float> out (1024);
    // Every sample of the oversized block reaches the output queue.
    EXPECT_EQ (processor.readOutputSamples (out.data(), 1024), 64 * 3 + 17);
}

TEST_F (ProcessorFixture, SampleRatesBlockSizesAndLayoutsStaySafe)
{
    for (const double sr : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const int channels : { 1, 2 })
        {
            KorvathAudioProcessor p;
            p.setPlayConfigDetails (channels, channels, sr, 256);
            p.prepareToPlay (sr, 256);
            // All six stages are enabled so that each one's preparation and processing runs at
            // every rate.
            for (auto* id : { "sub.enabled", "harm.enabled", "sat.enabled", "presence.enabled", "comp.enabled", "wide.enabled" })
                setRaw (p, id, 1.0f);

            double phase = 0.0;
            // The sizes cover empty, single-sample, one under the prepared size, exactly the
            // prepared size, larger than prepared, and a tiny block after a large one.
            for (const int n : { 0, 1, 255, 256, 700, 3 })
            {
                juce::AudioBuffer<float> buffer (channels, n);
                fillSine (buffer, phase, 55.0, sr, 0.5f);
                p.processBlock (buffer, midi);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << sr << " Hz, n=" << n;
            }
        }
    }
}

TEST_F (ProcessorFixture, RatesThatAreNoRatesPrepareItAt48kHz)
{
    for (auto* id : { "sub.enabled", "harm.enabled", "sat.enabled", "presence.enabled", "comp.enabled", "wide.enabled" })
        setRaw (processor, id, 1.0f);

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto infinity = std::numeric_limits<double>::infinity();
    // Zero, negative and non-finite rates fall back to 48 kHz, and 96 kHz is kept as given. The
    // final 0.0 comes right after a valid 96 kHz preparation, so the fallback also has to replace
    // a previously valid rate on the same processor.
    for (const double rate : { 0.0, -44100.0, nan, infinity, -infinity, 96000.0, 0.0 })
    {
        processor.setPlayConfigDetails (2, 2, rate, 256);
        auto threw = false;
        try
        {
            processor.prepareToPlay (rate, 256);
        }
        catch (...)
        {
            threw = true;
        }

        const auto expectedRate = rate == 96000.0 ? 96000.0 : 48000.0;
        EXPECT_FALSE (threw) << rate;
        EXPECT_EQ (processor.getPreparedSampleRate(), expectedRate) << rate;
        EXPECT_EQ (processor.monitor.inputCapture.getSampleRate(), expectedRate) << rate;

        double phase = 0.0;
        juce::AudioBuffer<float> buffer (2, 256);
        auto changed = false, finite = true;
        for (int block = 0; block < 40; ++block)
        {
            // The sine is generated at the rate the processor actually uses, not at the rate that
            // was requested.
            fillSine (buffer, phase, 55.0, expectedRate, 0.5f);
            const juce::AudioBuffer<float> input (buffer);
            run (buffer);
            for (int i = 0; i < 256; ++i)
            {
                changed |= buffer.getSample (0, i) != input.getSample (0, i);
                finite &= std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i));
            }
        }

        std::vector<float> samples (32768);
        std::vector<korvath::dsp::AnalysisEvent> events (256);
        // The same scratch buffer takes every read, since only the counts are summed. A positive
        // total shows that processing fed at least one queue or produced an event.
        const auto queued = processor.readOutputSamples (samples.data(), 32768) + processor.readPostEqSamples (samples.data(), 32768)
                          + processor.readMonitorSamples (samples.data(), 32768)
                          + processor.analysisChain.readMonitorInput (samples.data(), 32768)
                          + processor.analysisChain.readSetupInput (samples.data(), 32768)
                          + processor.analysisChain.popEvents (events.data(), 256);

        EXPECT_TRUE (finite) << rate;
        EXPECT_TRUE (changed) << rate << ": the stages ran";
        EXPECT_GT (queued, 0) << rate;
    }
}

TEST_F (ProcessorFixture, ProcessingAllocatesNothingAfterPrepare)
{
    prepare (48000.0, 512);
    for (auto* id : { "sub.enabled", "harm.enabled", "sat.enabled", "presence.enabled", "comp.enabled", "wide.enabled" })
        setRaw (processor, id, 1.0f);

    const char* orders[] { "comp,wide,sat,harm,eq", "eq,harm,sat,wide,comp", "sat,eq,comp,harm,wide" };
    juce::AudioBuffer<float> buffer (2, 512);
    double phase = 0.0;

    // One warm-up pass lets anything that lazily initialises on first use do so outside the count.
    fillSine (buffer, phase, 55.0, 48000.0, 0.5f);
    run (buffer);

    std::int64_t allocations = 0;
    for (int block = 0; block < 400; ++block)
    {
        // The order text is set on the message thread, which may allocate; only the audio call is counted.
        if (block % 7 == 0)
            processor.setChainOrderText (orders[(block / 7) % 3]);
        // Mono fold is on for 3 of every 11 blocks, and the tone sweeps from 41.2 Hz to 90.2 Hz,
        // so the stages keep seeing changing input.
        processor.monoFold = (block % 11) < 3;
        fillSine (buffer, phase, 41.2 + (block % 50), 48000.0, 0.5f);

        korvath::test::ScopedAllocationCounter counter;
        run (buffer);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0);
}
