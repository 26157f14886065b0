#pragma once

namespace korvath::dsp
{
/** Hot loops whose lanes are independent may keep a second build for AVX2, selected at run time.
    Both builds must do the same IEEE operations in the same order per lane and never fuse a
    multiply with an add, so that they compute identical samples on every machine.

    KORVATH_AVX2_TARGET marks a function compiled for AVX2; call it only when cpuHasAvx2(). */
#if (defined (__GNUC__) || defined (__clang__)) && (defined (__x86_64__) || defined (__i386__))
 #define KORVATH_HAS_AVX2_PATH 1
 #define KORVATH_AVX2_TARGET __attribute__ ((target ("avx2")))

/** Reads the CPU model that the runtime filled in at load time: no system call, safe on the audio thread.
    The runtime also checks that the operating system saves the AVX registers. */
inline bool cpuHasAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}
#else
 #define KORVATH_HAS_AVX2_PATH 0
 #define KORVATH_AVX2_TARGET

inline bool cpuHasAvx2() noexcept { return false; }
#endif
} // namespace korvath::dsp
