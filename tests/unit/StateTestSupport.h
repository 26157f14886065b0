/*
 * Builds saved-state blocks and learned-analysis fixtures for the state tests and the fuzzers'
 * seed corpus. wrapStateText produces the layout that stateText reads back: an 8-byte header of
 * two ints, the UTF-8 text, then one zero byte. saveState and loadState pass blocks through the
 * processor's own state calls, so a test can save a state, edit its text, rewrap it and load it
 * again. The make functions return fixed learned data with a different number in most fields, so a
 * value that is dropped or moved shows up when compared.
 */
#pragma once

#include "engine/records/LearnedData.h"
#include "engine/processor/KorvathAudioProcessor.h"

#include <juce_core/juce_core.h>

// Saved states and learned data for the state tests and the fuzzers' seed corpus.
namespace korvath::test
{
/** Wraps XML text as copyXmlToBinary does: magic, length, the UTF-8 text and one zero byte. */
inline juce::MemoryBlock wrapStateText (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    // The length counts the trailing zero byte, so "abc" is written as 4.
    out.writeInt ((int) xmlText.getNumBytesAsUTF8() + 1);
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    return block;
}

inline juce::MemoryBlock saveState (KorvathAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void loadState (KorvathAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

/** The XML text inside a saved block. */
inline juce::String stateText (const juce::MemoryBlock& block)
{
    // Skips the two 4-byte header ints and leaves off the trailing zero: a block of 8 + n + 1
    // bytes gives n characters. The block must hold at least those 9 bytes.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

inline float plainValue (KorvathAudioProcessor& processor, const juce::ParameterID& id)
{
    // Reads the parameter's raw atomic value, which for an AudioProcessorValueTreeState is the
    // plain value in the parameter's own range rather than 0 to 1.
    return processor.parameters.getRawParameterValue (id.getParamID())->load();
}

inline learn::LearnedEnvelope makeTestEnvelope()
{
    learn::LearnedEnvelope envelope;
    for (int c = 0; c < learn::LearnedEnvelope::numCurves; ++c)
    {
        auto& curve = envelope.curves[(size_t) c];
        // Curve 1 is left invalid, so both valid and invalid curves take part in the round trip.
        curve.valid = c != 1;
        curve.lengthMs = 500.0f - 25.0f * (float) c;
        curve.attackMs = 12.25f + (float) c;
        curve.noteCount = 7 + c;
        for (int k = 0; k < learn::EnvelopeCurve::numPoints; ++k)
            curve.shape[(size_t) k] = k <= 10 ? (float) k / 10.0f : std::exp (-(float) (k - 10) / (40.0f + 10.0f * (float) c));
    }
    envelope.valid = true;
    return envelope;
}

/** A usable result shaped like the analysis's: 37 statistics from note 12 and 37 loudness values. */
inline learn::LearnResult makeTestLearnResult()
{
    learn::LearnResult result;
    result.analyzedSeconds = 12.5;
    result.lowestNote = 12;
    for (int i = 0; i < 37; ++i)
    {
        monitor::NoteStatistic stat;
        // Only indices 16 to 28 are observed, which with lowestNote 12 are notes 28 to 40, the
        // range set in observedLowNote and observedHighNote.
        stat.observed = i >= 16 && i <= 28;
        if (stat.observed)
        {
            stat.secondsObserved = 0.085 * (i + 6);
            stat.medianLevelDb = -30.0f + 0.5f * (float) i;
            stat.medianConfidence = 0.5f + 0.01f * (float) i;
            stat.p10LevelDb = stat.medianLevelDb - 6.0f;
            stat.p90LevelDb = stat.medianLevelDb + 3.0f;
            stat.fundamentalDb = stat.medianLevelDb - 1.0f;
            stat.secondHarmonicDb = stat.medianLevelDb - 9.0f;
            stat.thirdHarmonicDb = stat.medianLevelDb - 14.0f;
        }
        result.noteStats.push_back (stat);
        result.noteLoudnessSone.push_back (stat.observed ? 2.0f + 0.25f * (float) i : 0.0f);
    }
    result.observedLowNote = 28;
    result.observedHighNote = 40;
    result.medianObservedLevelDb = -23.5f;
    result.referenceLevel = 0.125f;
    result.envelope = makeTestEnvelope();
    result.modelMeanDeviationPhon = 1.5f;
    result.modelMaxDeviationPhon = 4.25f;
    result.modelMaxDeviationNote = 33;
    result.modelValid = true;
    return result;
}

inline learn::CorrectionCurve makeTestCorrectionCurve()
{
    learn::CorrectionCurve curve;
    curve.valid = true;
    for (int note = 28; note <= 40; ++note)
        curve.db[(size_t) note] = -3.0f + 0.5f * (float) (note - 28);
    return curve;
}
} // namespace korvath::test
