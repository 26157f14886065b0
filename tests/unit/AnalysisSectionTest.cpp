/*
 * Checks that AnalysisSection, given a JUCE IIR coefficient set, returns the very same float as
 * juce::dsp::IIR::Filter for each of four high- and low-pass designs at different rates. The input
 * alternates 2500 samples of Gaussian noise with 2500 of silence, so each decay toward zero is
 * compared too, and ASSERT_EQ stops at the first sample that differs.
 */
#include "engine/analysis/AnalysisSection.h"

#include <gtest/gtest.h>

#include <random>

TEST (AnalysisSection, ComputesExactlyWhatJuceFilterComputes)
{
    using Design = juce::dsp::IIR::Coefficients<float>;
    const Design::Ptr designs[] = { Design::makeHighPass (48000.0, 25.0f), Design::makeLowPass (44100.0, 80.0f),
                                    Design::makeLowPass (96000.0, 1000.0f), Design::makeHighPass (8000.0, 250.0f) };

    std::mt19937 random (3);
    std::normal_distribution<float> noise (0.0f, 0.3f);

    for (const auto& design : designs)
    {
        juce::dsp::IIR::Filter<float> reference (design);
        reference.reset();
        korvath::dsp::AnalysisSection section;
        section.setCoefficients (*design);

        for (int i = 0; i < 20000; ++i)
        {
            const auto x = (i % 5000) < 2500 ? noise (random) : 0.0f;
            ASSERT_EQ (section.processSample (x), reference.processSample (x)) << "sample " << i;
        }
    }
}
