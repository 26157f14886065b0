#pragma once

namespace korvath::dsp
{
/** The pitch estimate the analysis chain publishes for the stages. */
struct PitchEstimate
{
    bool valid = false;
    float frequencyHz = 0.0f;
    float notePosition = 0.0f;
    int midiNote = -1;
    float confidence = 0.0f;
};

/** One report per analyser window, copied whole through the event queue. */
struct AnalysisEvent
{
    double timeSeconds = 0.0;
    bool pitchValid = false;
    float frequencyHz = 0.0f;
    float notePosition = 0.0f;
    int midiNote = -1;
    float confidence = 0.0f;
    float fullDb = -120.0f;
    float lowBandDb = -120.0f;
    float midBandDb = -120.0f;
    float highBandDb = -120.0f;
    float fundamentalDb = -120.0f;
    float secondHarmonicDb = -120.0f;
    float thirdHarmonicDb = -120.0f;
};
} // namespace korvath::dsp
