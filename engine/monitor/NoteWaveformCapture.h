#pragma once

namespace korvath::monitor
{
class NoteWaveformCapture
{
public:
    void prepare (double, float, int) {}
    void push (const float*, int, int, int) {}
};
} // namespace korvath::monitor
