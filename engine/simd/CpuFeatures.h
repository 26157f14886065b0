#pragma once

namespace korvath::dsp
{
/** Hot loops whose lanes are independent may keep wider builds for AVX2 and AVX-512, selected at run
    time. Every build must do the same IEEE operations in the same order per lane; the engine is
    compiled with multiply-add fusion off, so that even an AVX-512 build (which brings FMA along)
    computes identical samples on every machine.

    KORVATH_AVX2_TARGET and KORVATH_AVX512_TARGET mark functions compiled for those sets; call them
    only when canRunSimdBuild says the CPU runs them. KORVATH_SSSE3_TARGET marks the editor's byte
    shuffles, which the x86-64 baseline lacks; call them only when cpuHasSsse3 says so. */
#if (defined (__GNUC__) || defined (__clang__)) && (defined (__x86_64__) || defined (__i386__))
 #define KORVATH_HAS_AVX2_PATH 1
 #define KORVATH_HAS_AVX512_PATH 1
 #define KORVATH_AVX2_TARGET __attribute__ ((target ("avx2")))
 #define KORVATH_AVX512_TARGET __attribute__ ((target ("avx512f,avx512vl")))
 #define KORVATH_SSSE3_TARGET __attribute__ ((target ("ssse3")))
#else
 #define KORVATH_HAS_AVX2_PATH 0
 #define KORVATH_HAS_AVX512_PATH 0
 #define KORVATH_AVX2_TARGET
 #define KORVATH_AVX512_TARGET
 #define KORVATH_SSSE3_TARGET
#endif

/** The builds of the wide loops, from the baseline up; every build computes the same results. */
enum class SimdBuild
{
    baseline,
    avx2,
    avx512
};

/** Whether this CPU runs the build. Reads the CPU model that the runtime filled in at load time (it
    also checks that the operating system saves the wide registers): no system call, safe on the
    audio thread. */
inline bool canRunSimdBuild (SimdBuild build) noexcept
{
    switch (build)
    {
        case SimdBuild::baseline: return true;
       #if KORVATH_HAS_AVX2_PATH
        case SimdBuild::avx2:
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx2") != 0;
        case SimdBuild::avx512:
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx512f") != 0 && __builtin_cpu_supports ("avx512vl") != 0;
       #else
        case SimdBuild::avx2:
        case SimdBuild::avx512:
            return false;
       #endif
    }

    return false;
}

inline bool cpuHasAvx2() noexcept { return canRunSimdBuild (SimdBuild::avx2); }

inline bool cpuHasSsse3() noexcept
{
   #if KORVATH_HAS_AVX2_PATH
    __builtin_cpu_init();
    return __builtin_cpu_supports ("ssse3") != 0;
   #else
    return false;
   #endif
}

/** The widest build up to highest that this CPU runs. */
inline SimdBuild widestSimdBuild (SimdBuild highest = SimdBuild::avx512) noexcept
{
    for (auto build = highest; build != SimdBuild::baseline; build = (SimdBuild) ((int) build - 1))
        if (canRunSimdBuild (build))
            return build;

    return SimdBuild::baseline;
}
} // namespace korvath::dsp
