#pragma once

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <memory>

namespace korvath::dsp
{
/** A forward complex transform of 2^order points between two buffers of its own.

    With FFTW, the buffers are aligned for its vector code and the plan is made for them: JUCE's own
    FFTW plans may not assume aligned arrays, which leaves out that code and runs several times
    slower. Elsewhere JUCE's transform runs. Transforms may be made and destroyed on several threads
    at once (the editor makes its own on the message thread while a capture's analysis makes one on
    a thread of its own); each one is used on one thread at a time, and perform allocates nothing. */
class ComplexTransform
{
public:
    explicit ComplexTransform (int order);
    ~ComplexTransform();

    /** 2^order points, read by perform. */
    std::complex<float>* input() noexcept { return in; }

    /** 2^order points, written by perform. */
    const std::complex<float>* output() const noexcept { return out; }

    void perform() noexcept;

private:
    struct Buffers;
    std::unique_ptr<Buffers> buffers;
    std::complex<float>* in = nullptr;
    std::complex<float>* out = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ComplexTransform)
};
} // namespace korvath::dsp
