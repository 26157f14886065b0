#include "engine/processor/KorvathAudioProcessor.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// A host can hand the plug-in any finite number. A short burst of an absurd amplitude in a bass line
// must leave every stage finite, and once the line is sane again the level must come back as it does
// after a real over, instead of staying lifted or silenced until the host prepares again.
namespace korvath::test
{
/** A stage as the host switches it on, and whether its display says it is at work. */
struct Stage
{
    const char* enable;
    bool (*atWork) (const KorvathAudioProcessor&);
};

struct StageSet
{
    const char* name;
    std::vector<Stage> stages;
};
} // namespace korvath::test

namespace
{
using korvath::test::Stage;
using korvath::test::StageSet;

constexpr double sampleRate = 48000.0;
constexpr int preparedBlockSize = 512;
constexpr int hostBlockSizes[] { 512, 317, 64, 5 }; // a host that varies its blocks, so every partial group runs
constexpr double burstStartSeconds = 4.0;
constexpr double burstSeconds = 0.05;
constexpr double afterBurstSeconds = 60.0;
constexpr double comparedFromSeconds = 45.0; // after the burst

const Stage sub { "sub.enabled", [] (const KorvathAudioProcessor& p) { return p.subSynth.getUiState().active; } };
const Stage harm { "harm.enabled", [] (const KorvathAudioProcessor& p) { return p.harmonics.getUiState().active; } };
const Stage eq { "presence.enabled", [] (const KorvathAudioProcessor& p) { return p.presenceEq.getUiState().active; } };
const Stage sat { "sat.enabled", [] (const KorvathAudioProcessor& p) { return p.saturator.active.load(); } };
const Stage comp { "comp.enabled", [] (const KorvathAudioProcessor& p) { return p.autoComp.ui.active.load(); } };
const Stage wide { "wide.enabled", [] (const KorvathAudioProcessor& p) { return p.widener.active.load(); } };

/** A plucked bass line from E1 to A2, both channels alike, peaking at about 0.5; with burstAmplitude,
    the 50 ms from burstStartSeconds are a note that peaks at that amplitude, in its second half with
    the right channel in opposite phase: both the channels' sum and their difference reach it. */
juce::AudioBuffer<float> bassLine (double seconds, double burstAmplitude)
{
    const auto total = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (2, total);
    const int notes[] { 28, 31, 33, 36, 40, 43, 38, 45 };
    const auto noteLength = (int) (0.45 * sampleRate);
    const auto burstStart = (int) (burstStartSeconds * sampleRate), burstEnd = burstStart + (int) (burstSeconds * sampleRate);
    double phase = 0.0;

    for (int i = 0; i < total; ++i)
    {
        const auto hz = 440.0 * std::pow (2.0, (notes[(i / noteLength) % (int) std::size (notes)] - 69) / 12.0);
        phase += juce::MathConstants<double>::twoPi * hz / sampleRate;
        const auto t = (i % noteLength) / sampleRate;
        // The tone's peak lies just below 1.5.
        const auto tone = (std::sin (phase) + 0.35 * std::sin (2.0 * phase) + 0.15 * std::sin (3.0 * phase)) / 1.5;
        const auto inBurst = burstAmplitude > 0.0 && i >= burstStart && i < burstEnd;
        const auto v = inBurst ? burstAmplitude * tone : 0.5 * std::exp (-t * 2.0) * std::min (1.0, t * 400.0) * tone;
        const auto opposite = inBurst && i >= (burstStart + burstEnd) / 2;
        buffer.setSample (0, i, (float) v);
        buffer.setSample (1, i, (float) (opposite ? -v : v));
    }
    return buffer;
}

/** Every value the audio thread publishes for the editor. */
std::vector<float> displayValues (const KorvathAudioProcessor& p)
{
    const auto& compUi = p.autoComp.ui;
    std::vector<float> values { compUi.gainDb.load(), compUi.detectorDb.load(), compUi.levelDb.load(),
                                p.widener.correlation.load(), p.widener.splitHz.load(),
                                p.saturator.drive.load(), p.saturator.loHz.load(), p.saturator.hiHz.load() };

    const auto subUi = p.subSynth.getUiState();
    values.insert (values.end(), { subUi.detectedHz, subUi.fundamentalHz, subUi.octaveHz, subUi.octaveMix,
                                   subUi.outputLevel, subUi.confidence, subUi.envelopeValue });

    const auto harmUi = p.harmonics.getUiState();
    values.insert (values.end(), { harmUi.fundamentalHz, harmUi.secondHz, harmUi.thirdHz, harmUi.outputLevel });
    values.insert (values.end(), harmUi.bandHz.begin(), harmUi.bandHz.end());
    values.insert (values.end(), harmUi.bandLevel.begin(), harmUi.bandLevel.end());

    const auto eqUi = p.presenceEq.getUiState();
    values.insert (values.end(), { eqUi.cutDb, eqUi.shelfHz });
    return values;
}

struct Run
{
    double comparedLevelDb = 0.0;        // over the compared stretch after the burst, both channels
    std::vector<double> fiveSecondLevels; // from the burst's end on, to show how the level came back
    std::string fault;                   // the first non-finite output sample or display value
    std::vector<bool> atWork;            // per stage: its display showed it at work at some point
};

double levelDb (double energy, double samples)
{
    return 10.0 * std::log10 (std::max (energy / samples, 1.0e-30));
}

Run play (const StageSet& set, double burstAmplitude)
{
    KorvathAudioProcessor processor;
    for (const auto& stage : set.stages)
        processor.parameters.getParameter (stage.enable)->setValueNotifyingHost (1.0f);

    // Low notes lifted and high ones trimmed, as a learned correction does: the presence stage cuts.
    korvath::learn::CorrectionCurve curve;
    curve.valid = true;
    for (int note = 0; note < korvath::learn::CorrectionCurve::numNotes; ++note)
        curve.db[(size_t) note] = note < 36 ? 1.5f : -2.0f;
    processor.applyLearnedCorrection (0.0f, {}, curve);

    processor.setPlayConfigDetails (2, 2, sampleRate, preparedBlockSize);
    processor.prepareToPlay (sampleRate, preparedBlockSize);

    auto input = bassLine (burstStartSeconds + burstSeconds + afterBurstSeconds, burstAmplitude);
    const auto afterBurst = (int) ((burstStartSeconds + burstSeconds) * sampleRate);
    const auto comparedFrom = afterBurst + (int) (comparedFromSeconds * sampleRate);
    const auto fiveSeconds = (int) (5.0 * sampleRate);

    Run run;
    run.atWork.assign (set.stages.size(), false);
    double comparedEnergy = 0.0;
    std::vector<double> fiveSecondEnergy ((size_t) (afterBurstSeconds / 5.0), 0.0);
    juce::MidiBuffer midi;

    for (int start = 0, n = 0, blockIndex = 0; start < input.getNumSamples(); start += n, ++blockIndex)
    {
        n = juce::jmin (hostBlockSizes[(size_t) blockIndex % std::size (hostBlockSizes)], input.getNumSamples() - start);
        juce::AudioBuffer<float> block (input.getArrayOfWritePointers(), 2, start, n);
        processor.processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const auto v = (double) block.getSample (ch, i);
                if (! std::isfinite (v) && run.fault.empty())
                    run.fault = "output " + std::to_string (v) + " at " + std::to_string ((start + i) / sampleRate) + " s";

                const auto at = start + i;
                if (at >= afterBurst && (size_t) ((at - afterBurst) / fiveSeconds) < fiveSecondEnergy.size())
                    fiveSecondEnergy[(size_t) ((at - afterBurst) / fiveSeconds)] += v * v;
                if (at >= comparedFrom)
                    comparedEnergy += v * v;
            }

        const auto values = displayValues (processor);
        for (size_t k = 0; k < values.size() && run.fault.empty(); ++k)
            if (! std::isfinite (values[k]))
                run.fault = "display value " + std::to_string (k) + " at " + std::to_string (start / sampleRate) + " s";

        for (size_t k = 0; k < set.stages.size(); ++k)
            if (set.stages[k].atWork (processor))
                run.atWork[k] = true;
    }

    run.comparedLevelDb = levelDb (comparedEnergy, 2.0 * (input.getNumSamples() - comparedFrom));
    for (auto e : fiveSecondEnergy)
        run.fiveSecondLevels.push_back (levelDb (e, 2.0 * fiveSeconds));
    return run;
}
} // namespace

class LoudInput : public ::testing::TestWithParam<StageSet>
{
};

TEST_P (LoudInput, BurstLeavesEveryStageFiniteAndTheLevelComesBack)
{
    const auto& set = GetParam();
    const auto reference = play (set, 0.0);
    ASSERT_TRUE (reference.fault.empty()) << reference.fault;
    for (size_t k = 0; k < set.stages.size(); ++k)
        EXPECT_TRUE (reference.atWork[k]) << set.stages[k].enable << " never worked on the bass line";

    // 16 is the largest real over (+24 dBFS): after any louder burst, no 5 s from 5 s on may be much
    // louder than after it. The first 5 s hold the bursts' own tails.
    constexpr double largestOver = 16.0;
    std::vector<double> afterLargestOver;

    for (const auto amplitude : { 2.0, largestOver, 1.0e3, 1.0e19, 1.0e30, 1.0e38, (double) FLT_MAX })
    {
        SCOPED_TRACE ("a burst of " + std::to_string (amplitude));
        const auto run = play (set, amplitude);
        EXPECT_TRUE (run.fault.empty()) << run.fault;

        std::ostringstream cameBack;
        for (size_t k = 0; k < run.fiveSecondLevels.size(); ++k)
            cameBack << " " << std::round (10.0 * (run.fiveSecondLevels[k] - reference.fiveSecondLevels[k])) / 10.0;
        const auto levels = "; dB off the run without it, per 5 s from the burst on:" + cameBack.str();
        EXPECT_NEAR (run.comparedLevelDb, reference.comparedLevelDb, 0.5) << "45 to 60 s after the burst" << levels;

        if (amplitude == largestOver)
        {
            afterLargestOver = run.fiveSecondLevels;
        }
        else if (amplitude > largestOver)
        {
            for (size_t k = 1; k < run.fiveSecondLevels.size(); ++k)
                EXPECT_LT (run.fiveSecondLevels[k], afterLargestOver[k] + 3.0) << "the 5 s from " << 5 * k << " s after the burst" << levels;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EachStageAndAllSix, LoudInput,
                          ::testing::Values (StageSet { "sub", { sub } },
                                             StageSet { "harm", { harm } },
                                             StageSet { "eq", { eq } },
                                             StageSet { "sat", { sat } },
                                             StageSet { "comp", { comp } },
                                             StageSet { "wide", { wide } },
                                             StageSet { "all", { sub, harm, eq, sat, comp, wide } }),
                          [] (const ::testing::TestParamInfo<StageSet>& param) { return std::string (param.param.name); });
