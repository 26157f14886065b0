#pragma once

namespace korvath::monitor
{
/** One note's summary over a note history. Sequences of these are indexed by note minus the lowest note. */
struct NoteStatistic
{
    bool observed = false;
    double secondsObserved = 0.0;
    float medianLevelDb = -120.0f;
    float medianConfidence = 0.0f;
    float p10LevelDb = -120.0f;
    float p90LevelDb = -120.0f;
    float fundamentalDb = -120.0f;
    float secondHarmonicDb = -120.0f;
    float thirdHarmonicDb = -120.0f;

    bool operator== (const NoteStatistic& other) const noexcept
    {
        return observed == other.observed && secondsObserved == other.secondsObserved && medianLevelDb == other.medianLevelDb
            && medianConfidence == other.medianConfidence && p10LevelDb == other.p10LevelDb && p90LevelDb == other.p90LevelDb
            && fundamentalDb == other.fundamentalDb && secondHarmonicDb == other.secondHarmonicDb && thirdHarmonicDb == other.thirdHarmonicDb;
    }
    bool operator!= (const NoteStatistic& other) const noexcept { return ! (*this == other); }
};
} // namespace korvath::monitor
