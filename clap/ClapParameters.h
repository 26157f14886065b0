#pragma once

#include "clap/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <vector>

namespace korvath::clap
{
/** The processor's parameters as a CLAP host sees them: stable ids, infos in the parameter's
    own units, plain values and texts, all through the JUCE parameter objects. */
class ParameterMap
{
public:
    explicit ParameterMap (juce::AudioProcessor& processor);

    /** JUCE's 32-bit string hash of the identifier text, as CLAP ids are derived. */
    static Id idFor (const juce::String& parameterId) noexcept;

    std::uint32_t size() const noexcept { return (std::uint32_t) entries.size(); }
    juce::RangedAudioParameter* at (int index) const noexcept;
    Id idAt (int index) const noexcept;
    int indexOf (Id id) const noexcept;

    bool getInfo (std::uint32_t index, ParamInfo& info) const;
    bool getValue (Id id, double& value) const;
    bool valueToText (Id id, double value, char* buffer, std::uint32_t capacity) const;
    bool textToValue (Id id, const char* text, double& value) const;

    /** Applies a host value; lock-free on the parameter value, safe on the audio thread as in
        JUCE's own plug-in clients. Non-finite values are ignored. */
    void setFromHost (Id id, double plainValue) const;

    static double plainValue (const juce::RangedAudioParameter& parameter) noexcept;

private:
    struct Entry
    {
        Id id;
        juce::RangedAudioParameter* parameter;
    };

    std::vector<Entry> entries;
    const juce::AudioProcessorParameter* bypass = nullptr;
};

/** Parameter changes made on the message thread (by the editor) on their way to the host's
    output events: one producer (message thread), one consumer (process or flush). */
class ParameterChangeQueue
{
public:
    struct Change
    {
        enum class Kind : std::uint8_t { value, gestureBegin, gestureEnd };

        Kind kind;
        Id id;
        double value;
    };

    /** Drops the change when the queue is full; the host sees the next one. */
    void push (const Change& change) noexcept;

    /** Pushes queued changes into the host's list until it refuses one, which stays queued. */
    void drainInto (const OutputEvents& out) noexcept;

private:
    static constexpr int capacity = 1024;
    juce::AbstractFifo fifo { capacity };
    std::array<Change, capacity> slots {};
};
} // namespace korvath::clap
