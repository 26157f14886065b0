#pragma once

namespace korvath::dsp
{
/** Which build of a generator's SIMD loop to run: the baseline one, or the AVX2 one where the CPU has it.
    Both compute the same samples; the choice is there so that tests can compare them. */
enum class LaneBuild
{
    baseline,
    best
};
} // namespace korvath::dsp
