#pragma once

namespace korvath::dsp
{
/** What the playback system reproduces; built by the processor every block from the parameters. */
struct PlaybackProfile
{
    float lowHz = 30.0f;
    float rolloffDbPerOct = 12.0f;
    float subUpperHz = 90.0f;
};
} // namespace korvath::dsp
