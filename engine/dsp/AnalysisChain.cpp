#include "engine/dsp/AnalysisChain.h"

namespace korvath::dsp
{
void AnalysisChain::prepare (double, int blockSize)
{
    mono.assign ((size_t) juce::jmax (0, blockSize), 0.0f);
    estimate = {};
}

void AnalysisChain::process (const juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    const auto c = buffer.getNumChannels();
    if (n == 0 || n > (int) mono.size())
        return;

    for (int i = 0; i < n; ++i)
    {
        float s = 0.0f;
        for (int ch = 0; ch < c; ++ch)
            s += buffer.getSample (ch, i);
        mono[(size_t) i] = s / (float) juce::jmax (c, 1);
    }
}

int AnalysisChain::popEvents (AnalysisEvent*, int) { return 0; }
int AnalysisChain::readMonitorInput (float*, int) { return 0; }
int AnalysisChain::readSetupInput (float*, int) { return 0; }
} // namespace korvath::dsp
