#pragma once

#include <juce_events/juce_events.h>
#include <atomic>

namespace korvath::learn
{
class LearnCaptureService : public juce::Timer
{
public:
    LearnCaptureService (float maxSecondsToUse, int bucketSizeToUse)
        : maxSeconds (maxSecondsToUse), bucketSize (bucketSizeToUse)
    {
        startTimerHz (20);
    }

    ~LearnCaptureService() override { stopTimer(); }

    void timerCallback() override {}
    void prepare (double rate) { sampleRate = rate; }
    void pushCaptureAudio (const float*, int) {}
    void pushAutoAudio (const float*, int) {}

    float maxSeconds;
    int bucketSize;
    double sampleRate = 48000.0;
    std::atomic<bool> capturing { false };
    std::atomic<bool> autoRecordEnabled { true };
    std::atomic<bool> autoAllowed { true };
    std::atomic<bool> autoRecordingActive { false };
};
} // namespace korvath::learn
