#pragma once

#include <juce_dsp/juce_dsp.h>

namespace korvath::dsp
{
/** One second-order section designed by juce::dsp::IIR::Coefficients and run in the transposed
    direct form II of juce::dsp::IIR::Filter::processSample, operation for operation, so it
    computes the same samples. Its state is two plain floats, which lets the analysis loops keep
    a copy in registers while they run. */
struct AnalysisSection
{
    void setCoefficients (const juce::dsp::IIR::Coefficients<float>& designed) noexcept
    {
        jassert (designed.getFilterOrder() == 2);
        const auto* c = designed.getRawCoefficients();
        b0 = c[0];
        b1 = c[1];
        b2 = c[2];
        a1 = c[3];
        a2 = c[4];
    }

    void reset() noexcept { state1 = state2 = 0.0f; }

    float processSample (float x) noexcept
    {
        const auto output = (b0 * x) + state1;
        state1 = (b1 * x) - (a1 * output) + state2;
        state2 = (b2 * x) - (a2 * output);
        return output;
    }

    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float state1 = 0.0f, state2 = 0.0f;
};
} // namespace korvath::dsp
