#pragma once

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <memory>

namespace korvath::dsp
{
/** Makes the transform library's planning safe to run on several threads at once: the editor plans
    its transforms on the message thread while a capture's analysis plans its own on a thread of its
    own. Call before any transform of this process is made; calling it again costs nothing. */
void makeTransformPlanningThreadSafe();

/** A forward complex transform of 2^order points between two buffers of its own.

    With FFTW, the buffers are aligned for its vector code and the plan is made for them: JUCE's own
    FFTW plans may not assume aligned arrays, which leaves out that code and runs several times
    slower. Elsewhere JUCE's transform runs. Make and destroy on one thread; perform allocates
    nothing. */
class ComplexTransform
{
public:
    explicit ComplexTransform (int order);
    ~ComplexTransform();

    int getSize() const noexcept { return size; }

    /** size points, read by perform. */
    std::complex<float>* input() noexcept { return in; }

    /** size points, written by perform. */
    const std::complex<float>* output() const noexcept { return out; }

    void perform() noexcept;

private:
    struct Buffers;
    const int size;
    std::unique_ptr<Buffers> buffers;
    std::complex<float>* in = nullptr;
    std::complex<float>* out = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ComplexTransform)
};
} // namespace korvath::dsp
