#pragma once

namespace korvath::dsp
{
/** sin(x) in double precision for the oscillators' phases (|x| up to a few thousand radians): a
    two-part reduction by pi/2 and the classic minimax kernels on [-pi/4, pi/4]. Within an ulp or so
    of std::sin, so a voice rounded to float sounds the same, but inline and free of the library's
    rounding-mode bookkeeping, which made std::sin the most expensive call per sample. */
inline double sineOf (double x) noexcept
{
    constexpr double twoOverPi = 6.36619772367581382433e-01;
    constexpr double halfPiHigh = 1.57079632673412561417e+00;
    constexpr double halfPiLow = 6.07710050650619224932e-11;

    // Adding and removing 1.5 x 2^52 rounds to the nearest integer without a library call.
    constexpr double roundingShift = 6755399441055744.0;
    const auto k = (x * twoOverPi + roundingShift) - roundingShift;
    const auto r = (x - k * halfPiHigh) - k * halfPiLow;
    const auto z = r * r;
    const auto quadrant = (long long) k & 3;

    double value;
    if ((quadrant & 1) == 0)
    {
        constexpr double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03,
                         s3 = -1.98412698298579493134e-04, s4 = 2.75573137070700676789e-06,
                         s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
        const auto tail = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
        value = r + z * r * (s1 + z * tail);
    }
    else
    {
        constexpr double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03,
                         c3 = 2.48015872894767294178e-05, c4 = -2.75573143513906633035e-07,
                         c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;
        const auto poly = z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * c6)))));
        const auto half = 0.5 * z;
        const auto w = 1.0 - half;
        value = w + (((1.0 - w) - half) + z * poly);
    }

    return quadrant >= 2 ? -value : value;
}
} // namespace korvath::dsp
