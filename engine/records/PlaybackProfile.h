#pragma once

namespace korvath::dsp
{
/** What the playback system reproduces; built by the processor every block from the parameters. */
struct PlaybackProfile
{
    float lowHz = 30.0f;
    float rolloffDbPerOct = 12.0f;
    float subUpperHz = 90.0f;

    bool operator== (const PlaybackProfile& other) const noexcept
    {
        return lowHz == other.lowHz && rolloffDbPerOct == other.rolloffDbPerOct && subUpperHz == other.subUpperHz;
    }
    bool operator!= (const PlaybackProfile& other) const noexcept { return ! (*this == other); }
};
} // namespace korvath::dsp
