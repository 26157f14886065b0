#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstring>

namespace korvath::dsp
{
/** Independent transposed-direct-form-II sections side by side, one per SIMD lane. Each lane does
    exactly the operations of AnalysisSection::processSample and TransposedSection::process, in the
    same order, so it computes the same samples; unused lanes hold a silent section (all zeros). */
struct SectionLanes
{
    using Lanes = juce::dsp::SIMDRegister<float>;
    static constexpr size_t width = Lanes::SIMDNumElements;
    using Values = std::array<float, width>;

    Lanes b0, b1, b2, a1, a2, s1, s2;

    Lanes process (Lanes x) noexcept
    {
        const auto output = (b0 * x) + s1;
        s1 = (b1 * x) - (a1 * output) + s2;
        s2 = (b2 * x) - (a2 * output);
        return output;
    }

    static Lanes load (const Values& values) noexcept
    {
        Lanes lanes;
        std::memcpy (&lanes.value, values.data(), sizeof (lanes.value));
        return lanes;
    }

    static Lanes loadFrom (const float* frame) noexcept
    {
        Lanes lanes;
        std::memcpy (&lanes.value, frame, sizeof (lanes.value));
        return lanes;
    }

    static void storeTo (float* frame, Lanes lanes) noexcept
    {
        std::memcpy (frame, &lanes.value, sizeof (lanes.value));
    }

    static Values store (Lanes lanes) noexcept
    {
        Values values;
        std::memcpy (values.data(), &lanes.value, sizeof (lanes.value));
        return values;
    }

    /** Packs sections (anything with b0..a2 and state1, state2) into the first lanes. */
    template <typename Section, size_t count>
    static SectionLanes pack (const std::array<const Section*, count>& sections) noexcept
    {
        static_assert (count <= width);
        Values c0 {}, c1 {}, c2 {}, c3 {}, c4 {}, v1 {}, v2 {};
        for (size_t lane = 0; lane < count; ++lane)
        {
            const auto& s = *sections[lane];
            c0[lane] = s.b0, c1[lane] = s.b1, c2[lane] = s.b2, c3[lane] = s.a1, c4[lane] = s.a2;
            v1[lane] = s.state1, v2[lane] = s.state2;
        }
        return { load (c0), load (c1), load (c2), load (c3), load (c4), load (v1), load (v2) };
    }

    /** Writes the lanes' state back into the sections they were packed from. */
    template <typename Section, size_t count>
    void unpack (const std::array<Section*, count>& sections) const noexcept
    {
        const auto v1 = store (s1), v2 = store (s2);
        for (size_t lane = 0; lane < count; ++lane)
        {
            sections[lane]->state1 = v1[lane];
            sections[lane]->state2 = v2[lane];
        }
    }
};
} // namespace korvath::dsp
