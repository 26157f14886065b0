#pragma once

namespace korvath::dsp
{
/** The loudest sample the engine measures: +24 dBFS, above any real over. A host may hand over any
    finite float; a louder sample is measured as this one, so that a burst of absurd amplitude moves
    the detectors, level followers and running levels no further than the loudest real over does, and
    they come back as soon. No square or sum of a measured sample comes near overflowing. */
inline constexpr float loudestMeasuredSample = 15.848932f;

/** The largest sample the stages' filters and delay lines take in: +60 dBFS, far beyond any signal. A
    louder one is held there, so that no section, sum or gain inside a stage can overflow into a state
    that never recovers, and a burst of any amplitude rings out of the filters as soon as one at
    +60 dBFS does. */
inline constexpr float largestFilteredSample = 1000.0f;
} // namespace korvath::dsp
