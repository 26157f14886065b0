#pragma once

#include "engine/dsp/CpuFeatures.h"

/** The analysis keeps an AVX-512 build of its widest loop (the tracker's lag sums) beside the AVX2
    one. AVX-512 brings FMA along and the compiler would fuse multiply-adds, so contraction is
    switched off; that switch is GCC's, so other compilers stop at the AVX2 build. */
#if KORVATH_HAS_AVX2_PATH && defined (__GNUC__) && ! defined (__clang__)
 #define KORVATH_ANALYSIS_HAS_AVX512_PATH 1
 #define KORVATH_ANALYSIS_AVX512_TARGET __attribute__ ((target ("avx512f"), optimize ("fp-contract=off")))
#else
 #define KORVATH_ANALYSIS_HAS_AVX512_PATH 0
#endif

namespace korvath::dsp
{
/** The builds of the analysis loops, from the baseline up; every build computes the same results. */
enum class AnalysisBuild
{
    baseline,
    avx2,
    avx512
};

/** Whether this CPU runs the build. Reads what the runtime filled in at load time: safe on the audio thread. */
inline bool canRunAnalysisBuild (AnalysisBuild build) noexcept
{
    switch (build)
    {
        case AnalysisBuild::baseline: return true;
        case AnalysisBuild::avx2: return cpuHasAvx2();
        case AnalysisBuild::avx512:
           #if KORVATH_ANALYSIS_HAS_AVX512_PATH
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx512f") != 0;
           #else
            return false;
           #endif
    }

    return false;
}

/** The widest build up to highest that this CPU runs. */
inline AnalysisBuild widestAnalysisBuild (AnalysisBuild highest) noexcept
{
    for (auto build = highest; build != AnalysisBuild::baseline; build = (AnalysisBuild) ((int) build - 1))
        if (canRunAnalysisBuild (build))
            return build;

    return AnalysisBuild::baseline;
}
} // namespace korvath::dsp
