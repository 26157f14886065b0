/*
 * Per block, picks a high-shelf cut from the learned correction curve's entry for the estimated
 * note, glides the current cut towards it, redesigns the shelf above the profile's sub band, and
 * filters up to two channels in place. The curve is handed over through curves: published by
 * applyCorrectionCurve or clearCorrectionCurve, and read with acquire at the start of each process
 * call. currentCutDb and the per-channel sections carry over between blocks; passThrough zeroes
 * both, together with the display atomics that getUiState reads.
 */
#include "engine/stages/PresenceEq.h"

#include <algorithm>
#include <cmath>

namespace korvath::dsp
{
namespace
{
constexpr float maxPresenceCutDb = 3.0f;
constexpr double presenceSmoothingSeconds = 0.03;
} // namespace

float PresenceEq::targetGainDb (const PitchEstimate& estimate, const Params& params, const learn::CorrectionCurve* curve) noexcept
{
    auto requested = 0.0f;
    if (params.enabled && curve != nullptr && curve->valid && params.amount > 0.0f && estimate.valid)
    {
        const auto note = estimate.midiNote;
        if (note >= 0 && note < learn::CorrectionCurve::numNotes)
            requested = std::max (0.0f, -curve->db[(size_t) note]);
    }
    // A negative curve entry asks for that many dB of cut, scaled by amount and capped at 3 dB.
    // With amount 60 and db = -4, the result is -2.4. With amount 100 and db = -5, it is capped to
    // -3. Positive entries give no cut.
    return -std::min (params.amount * 0.01f * requested, maxPresenceCutDb);
}

Biquad PresenceEq::designShelf (float gainDb, float frequencyHz, double rate) noexcept
{
    // a is 10^(dB/40). For -3 dB, a ≈ 0.841.
    const auto a = std::pow (10.0, (double) gainDb / 40.0);
    const auto w = 2.0 * juce::MathConstants<double>::pi * (double) frequencyHz / rate;
    const auto c = std::cos (w);
    // With a slope of 1, the cookbook root reduces to sqrt 2.
    const auto alpha = std::sin (w) / 2.0 * std::sqrt (2.0);
    const auto s = 2.0 * std::sqrt (a) * alpha;
    const auto a0 = (a + 1.0) - (a - 1.0) * c + s;

    Biquad shelf;
    shelf.b0 = (float) (a * ((a + 1.0) + (a - 1.0) * c + s) / a0);
    shelf.b1 = (float) (-2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0);
    shelf.b2 = (float) (a * ((a + 1.0) + (a - 1.0) * c - s) / a0);
    shelf.a1 = (float) (2.0 * ((a - 1.0) - (a + 1.0) * c) / a0);
    shelf.a2 = (float) (((a + 1.0) - (a - 1.0) * c - s) / a0);
    return shelf;
}

void PresenceEq::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = juce::jlimit (1, maxChannels, numChannels);
    sections = {};
    passThrough();
}

void PresenceEq::passThrough() noexcept
{
    currentCutDb = 0.0f;
    for (auto& section : sections)
        section.resetState();
    active.store (false, std::memory_order_relaxed);
    cutDb.store (0.0f, std::memory_order_relaxed);
    shelfHz.store (0.0f, std::memory_order_relaxed);
}

void PresenceEq::process (juce::AudioBuffer<float>& buffer, int n, const PitchEstimate& estimate,
                          const PlaybackProfile& profile, const Params& params) noexcept
{
    // A bad length skips the block and leaves every state as it was.
    if (n < 0 || n > buffer.getNumSamples())
        return;

    const auto target = targetGainDb (estimate, params, &curves.acquire());
    // The glide depends on time, not on block size. At 48 kHz with n = 480, k = exp(-480/1440) ≈
    // 0.717, so the cut closes about 28 % of its gap. With n = 0 it does not move.
    const auto k = std::exp (-(double) n / (sampleRate * presenceSmoothingSeconds));
    currentCutDb += (float) (1.0 - k) * (target - currentCutDb);

    // Once the target and the glide are both near zero, the filter states are cleared so that a
    // later cut starts from rest.
    if (target > -0.0001f && currentCutDb > -0.001f)
    {
        passThrough();
        return;
    }

    const auto frequency = std::max (profile.subUpperHz, 60.0f);
    const auto shelf = designShelf (currentCutDb, frequency, sampleRate);

    const auto filtered = std::min (buffer.getNumChannels(), channels);
    for (int ch = 0; ch < filtered; ++ch)
    {
        auto& section = sections[(size_t) ch];
        section.b0 = shelf.b0;
        section.b1 = shelf.b1;
        section.b2 = shelf.b2;
        section.a1 = shelf.a1;
        section.a2 = shelf.a2;

        auto* data = buffer.getWritePointer (ch);
        // The loop runs on a copy, which is flushed of denormals before it is stored back.
        auto local = section;
        for (int i = 0; i < n; ++i)
            data[i] = local.processSample (data[i]);
        local.flushDenormals();
        section = local;
    }

    active.store (true, std::memory_order_relaxed);
    cutDb.store (currentCutDb, std::memory_order_relaxed);
    shelfHz.store (frequency, std::memory_order_relaxed);
}

bool PresenceEq::applyCorrectionCurve (const learn::CorrectionCurve& curve)
{
    if (! isAcceptableCorrectionCurve (curve))
        return false;

    curves.publish (curve);
    curveValid.store (curve.valid, std::memory_order_relaxed);
    return true;
}

void PresenceEq::clearCorrectionCurve()
{
    curves.publish (learn::CorrectionCurve {});
    curveValid.store (false, std::memory_order_relaxed);
}

PresenceEq::UiState PresenceEq::getUiState() const noexcept
{
    return { active.load (std::memory_order_relaxed), curveValid.load (std::memory_order_relaxed),
             cutDb.load (std::memory_order_relaxed), shelfHz.load (std::memory_order_relaxed) };
}
} // namespace korvath::dsp
