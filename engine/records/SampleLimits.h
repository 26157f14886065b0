#pragma once

namespace korvath::dsp
{
/** The loudest sample the engine measures: +24 dBFS, above any real over. A host may hand over any
    finite float; a louder sample is measured as this one, so that a burst of absurd amplitude moves
    the detectors, level followers and running levels no further than the loudest real over does, and
    they come back as soon. No square or sum of a measured sample comes near overflowing. */
inline constexpr float loudestMeasuredSample = 15.848932f;

/** The largest sample the stages' filters and delay lines take in: far beyond any signal, and so far
    below the float range that no section, sum or gain inside a stage can overflow into a state that
    never recovers. */
inline constexpr float largestFilteredSample = 1.0e30f;
} // namespace korvath::dsp
