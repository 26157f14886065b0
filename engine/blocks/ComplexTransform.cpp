#include "engine/blocks/ComplexTransform.h"

#include <algorithm>
#include <new>
#include <vector>

#if JUCE_DSP_USE_STATIC_FFTW
 #include <fftw3.h>
#endif

namespace korvath::dsp
{
#if JUCE_DSP_USE_STATIC_FFTW
struct ComplexTransform::Buffers
{
    explicit Buffers (int size)
        : madeThreadSafe (makePlanningThreadSafe()),
          in (fftwf_alloc_complex ((size_t) size)),
          out (fftwf_alloc_complex ((size_t) size))
    {
        if (in != nullptr && out != nullptr)
        {
            // FFTW_ESTIMATE plans in well under a millisecond; a measured plan runs a third faster
            // still but takes a tenth of a second to make, each time the editor opens.
            std::fill_n (reinterpret_cast<float*> (in), 2 * size, 0.0f);
            plan = fftwf_plan_dft_1d (size, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
        }
        if (plan == nullptr)
        {
            fftwf_free (in);
            fftwf_free (out);
            throw std::bad_alloc();
        }
    }

    ~Buffers()
    {
        if (plan != nullptr)
            fftwf_destroy_plan (plan);
        fftwf_free (in);
        fftwf_free (out);
    }

    /** FFTW's planner, and the destroying of plans, are not safe on several threads unless asked
        once, before the first plan. */
    static bool makePlanningThreadSafe()
    {
        static const bool madeSafe = []
        {
            fftwf_make_planner_thread_safe();
            return true;
        }();
        return madeSafe;
    }

    const bool madeThreadSafe;
    fftwf_complex* in;
    fftwf_complex* out;
    fftwf_plan plan = nullptr;
};

ComplexTransform::ComplexTransform (int order) : buffers (std::make_unique<Buffers> (1 << order))
{
    in = reinterpret_cast<std::complex<float>*> (buffers->in);
    out = reinterpret_cast<std::complex<float>*> (buffers->out);
}

void ComplexTransform::perform() noexcept
{
    fftwf_execute (buffers->plan);
}
#else
struct ComplexTransform::Buffers
{
    explicit Buffers (int order) : fft (order), in ((size_t) 1 << order), out ((size_t) 1 << order) {}

    juce::dsp::FFT fft;
    std::vector<std::complex<float>> in, out;
};

ComplexTransform::ComplexTransform (int order) : buffers (std::make_unique<Buffers> (order))
{
    in = buffers->in.data();
    out = buffers->out.data();
}

void ComplexTransform::perform() noexcept
{
    buffers->fft.perform (in, out, false);
}
#endif

ComplexTransform::~ComplexTransform() = default;
} // namespace korvath::dsp
