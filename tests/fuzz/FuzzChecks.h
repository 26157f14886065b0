/*
 * Shared rules that fuzz targets apply to decoded learned data. KORVATH_FUZZ_CHECK prints the
 * failing expression with its file and line, then aborts, so libFuzzer keeps the input that caused
 * it. checkEnvelope, checkLearnResult and checkCorrectionCurve each validate one decoded type.
 * checkLearnResult ends by handing its nested envelope to checkEnvelope, so a result is held to
 * the envelope rules as well as its own. The checks only read their argument, and a target may
 * call them in any order.
 */
#pragma once

#include "engine/learn/LearnedDataCodecs.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// libFuzzer's entry point, which each fuzz target defines.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

// What every decoded value must satisfy before anything may use it; a broken rule aborts, which
// libFuzzer reports with the input that caused it.
#define KORVATH_FUZZ_CHECK(condition)                                                        \
    do                                                                                       \
    {                                                                                        \
        if (! (condition))                                                                   \
        {                                                                                    \
            std::fprintf (stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (false)

namespace korvath::fuzz
{
// Accepts 0 to 127 and also -1, so 128 and -2 both fail.
inline bool isMidiNoteOrNone (int note) { return note >= -1 && note <= 127; }

inline void checkEnvelope (const learn::LearnedEnvelope& envelope)
{
    // Starts false, so an envelope with no curves at all must report itself invalid.
    auto anyValid = false;
    for (const auto& curve : envelope.curves)
    {
        // Holds for every curve, including one marked invalid, so a decoder must not leave a zero
        // or NaN length behind even in a curve it discards.
        KORVATH_FUZZ_CHECK (std::isfinite (curve.lengthMs) && curve.lengthMs > 0.0f);
        KORVATH_FUZZ_CHECK (std::isfinite (curve.attackMs));
        // A NaN point fails here because both comparisons are false.
        for (auto point : curve.shape)
            KORVATH_FUZZ_CHECK (point >= 0.0f && point <= 1.0f);
        anyValid = anyValid || curve.valid;
    }
    // The envelope's flag must equal the OR of its curves' flags. For example, two curves that are
    // both invalid require envelope.valid to be false.
    KORVATH_FUZZ_CHECK (envelope.valid == anyValid);
}

inline void checkLearnResult (const learn::LearnResult& result)
{
    KORVATH_FUZZ_CHECK (std::isfinite (result.analyzedSeconds));
    // Stricter than the observed notes: -1 is not allowed for the lowest note.
    KORVATH_FUZZ_CHECK (result.lowestNote >= 0 && result.lowestNote <= 127);
    KORVATH_FUZZ_CHECK (isMidiNoteOrNone (result.observedLowNote) && isMidiNoteOrNone (result.observedHighNote));
    KORVATH_FUZZ_CHECK (isMidiNoteOrNone (result.modelMaxDeviationNote));
    KORVATH_FUZZ_CHECK (std::isfinite (result.medianObservedLevelDb) && std::isfinite (result.referenceLevel));
    KORVATH_FUZZ_CHECK (std::isfinite (result.modelMeanDeviationPhon) && std::isfinite (result.modelMaxDeviationPhon));
    // Caps each list at 512 entries, so a payload that claims a larger count must be cut or
    // refused.
    KORVATH_FUZZ_CHECK (result.noteStats.size() <= 512 && result.noteLoudnessSone.size() <= 512);
    for (const auto& stat : result.noteStats)
    {
        KORVATH_FUZZ_CHECK (std::isfinite (stat.secondsObserved));
        for (auto value : { stat.medianLevelDb, stat.medianConfidence, stat.p10LevelDb, stat.p90LevelDb,
                            stat.fundamentalDb, stat.secondHarmonicDb, stat.thirdHarmonicDb })
            KORVATH_FUZZ_CHECK (std::isfinite (value));
    }
    for (auto sone : result.noteLoudnessSone)
        KORVATH_FUZZ_CHECK (std::isfinite (sone));
    // The envelope inside a result must meet the same rules as one decoded on its own.
    checkEnvelope (result.envelope);
}

inline void checkCorrectionCurve (const learn::CorrectionCurve& curve)
{
    for (auto db : curve.db)
        KORVATH_FUZZ_CHECK (curve.valid ? (db >= -3.0f && db <= 3.0f) : db == 0.0f);
}
} // namespace korvath::fuzz
