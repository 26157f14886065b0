/*
 * Moves a capture between the learn capture service and a measurement file, converting samples
 * between sample rates on the way in. Export checks that the service holds something and that the
 * file limits hold, then saves the segments with the text of the manual analysis or the automatic
 * result. Import reads and validates a file, then converts each segment from the file's rate to
 * the service's current rate. It hands the result to the service, retrying when the engine's rate
 * changed meanwhile. Rate conversion low-passes when the rate falls, then resamples with a
 * Lagrange interpolator. The message functions turn each outcome into the text for the panel's
 * message line.
 */
#include "editor/capture/MeasurementTransfer.h"

#include "engine/learn/LearnedDataCodecs.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace korvath::ui
{
namespace
{
/** floor(count x toRate / fromRate), or -1 when that exceeds the file limit. */
std::int64_t convertedLength (size_t count, double fromRate, double toRate) noexcept
{
    if (fromRate == toRate)
        return (std::int64_t) count;

    // The product is formed in double, so a huge count cannot wrap an integer before the limit
    // check.
    const auto length = std::floor ((double) count * (toRate / fromRate));
    return length <= (double) measurement::maxSamples ? (std::int64_t) length : -1;
}

/** An eighth-order Butterworth low-pass run forwards and then backwards: steep enough that what
    would fold back lies 40 dB down, and without phase shift, so the samples stay in time. */
void lowPassBelow (std::vector<float>& samples, double sampleRate, double cutoffHz)
{
    // Each pass runs the four second-order sections that make up the eighth-order filter.
    // Reversing after each pass makes the second pass run backwards, and the second reversal
    // restores the original order.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (auto q : { 0.50979558, 0.60134489, 0.89997622, 2.56291545 })
        {
            // A fresh filter for each section and pass starts from zero state, so no history leaks
            // between passes.
            juce::IIRFilter section;
            section.setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, cutoffHz, q));
            section.processSamples (samples.data(), (int) samples.size());
        }
        std::reverse (samples.begin(), samples.end());
    }
}

// Segments that are empty before or after conversion are dropped, so the result can hold fewer
// segments than the input. The kept ones get their bucket overview rebuilt by append at the
// service's bucket size.
std::vector<learn::CaptureSegment> convertSegments (const std::vector<learn::CaptureSegment>& segments,
                                                    double fromRate, double toRate, int bucketSize)
{
    std::vector<learn::CaptureSegment> converted;
    for (const auto& segment : segments)
    {
        if (segment.samples.empty())
            continue;

        const auto samples = convertSampleRate (segment.samples, fromRate, toRate);
        if (samples.empty())
            continue;

        auto& kept = converted.emplace_back();
        kept.samples.reserve (samples.size());
        kept.append (samples.data(), (int) samples.size(), bucketSize);
    }
    return converted;
}

bool holdsSamples (const std::vector<learn::CaptureSegment>& segments) noexcept
{
    for (const auto& segment : segments)
        if (! segment.samples.empty())
            return true;
    return false;
}
} // namespace

std::vector<float> convertSampleRate (const std::vector<float>& samples, double fromRate, double toRate)
{
    if (fromRate == toRate)
        return samples;

    const auto length = convertedLength (samples.size(), fromRate, toRate);
    // A length of 0 (one sample taken from 48 kHz to 8 kHz gives floor(1/6) = 0) and the
    // over-limit -1 both give no samples.
    if (length <= 0)
        return {};

    const auto ratio = fromRate / toRate; // input samples per output sample
    const auto available = (int) samples.size();
    std::vector<float> filtered;
    const auto* source = samples.data();
    // Only a falling rate is filtered, on a copy, so the caller's samples stay untouched. Example:
    // 96 kHz to 48 kHz cuts off at 21,600 Hz, under the new Nyquist frequency of 24 kHz.
    if (ratio > 1.0)
    {
        filtered = samples;
        lowPassBelow (filtered, fromRate, 0.45 * toRate);
        source = filtered.data();
    }

    // The interpolator's output lags its input by two input samples: two outputs at ratio 1 take
    // exactly two inputs in, after which output i lies at input position i x ratio.
    juce::LagrangeInterpolator interpolator;
    // Limited to the available count, so an input shorter than the interpolator's latency is not
    // read past its end.
    const auto latency = std::min (available, (int) juce::LagrangeInterpolator::getBaseLatency());
    float primed[2];
    interpolator.process (1.0, source, primed, latency, available, 0);

    // Past the last input the interpolator reads silence.
    std::vector<float> converted ((size_t) length);
    const float silence = 0.0f;
    const auto remaining = available - latency;
    // When priming used up every input sample, one silent sample gives the interpolator a valid
    // pointer.
    interpolator.process (ratio, remaining > 0 ? source + latency : &silence, converted.data(), (int) length,
                          remaining > 0 ? remaining : 1, 0);
    return converted;
}

ExportOutcome exportMeasurement (const learn::LearnCaptureService& service, const juce::File& target)
{
    const auto& segments = service.segments;
    // Checks run in order: nothing to write, then the file limits, then the write, so a refused
    // capture never touches the target.
    if (! service.hasAnalysis && ! service.autoResultValid && ! holdsSamples (segments))
        return ExportOutcome::nothingToWrite;

    const auto rate = service.getSampleRate();
    switch (checkMeasurementLimits (rate, segments))
    {
        case MeasurementLimit::tooManySegments: return ExportOutcome::tooManySegments;
        case MeasurementLimit::tooManySamples:  return ExportOutcome::tooManySamples;
        // A bad rate has no message of its own and is reported like a failed write.
        case MeasurementLimit::badSampleRate:   return ExportOutcome::failed;
        case MeasurementLimit::none:            break;
    }

    // The manual analysis wins over the automatic result when both exist.
    const auto& result = service.hasAnalysis ? service.analysis : service.autoResult;
    return saveMeasurementFile (target, rate, learn::learnResultToText (result), segments)
               ? ExportOutcome::written
               : ExportOutcome::failed;
}

juce::String exportMessage (ExportOutcome outcome, const juce::File& target)
{
    switch (outcome)
    {
        case ExportOutcome::written:         return "Exported: " + target.getFullPathName();
        case ExportOutcome::nothingToWrite:  return "Nothing to export - record or analyze a capture first.";
        case ExportOutcome::tooManySegments: return "Export failed - a measurement file holds at most "
                                                    + juce::String (measurement::maxSegments) + " segments.";
        case ExportOutcome::tooManySamples:  return "Export failed - the capture is too long for a measurement file.";
        case ExportOutcome::failed:          break;
    }
    return "Export failed - could not write the file.";
}

ImportOutcome applyImportedMeasurement (learn::LearnCaptureService& service, const std::vector<learn::CaptureSegment>& segments,
                                        const learn::LearnResult& result, double fileSampleRate)
{
    using Adopt = learn::LearnCaptureService::AdoptOutcome;

    // The host may prepare the engine at another rate while the samples are converted: the service
    // then refuses them, and they are converted again at the new rate.
    for (;;)
    {
        // An import would end the recording and throw its audio away.
        if (service.state == learn::CaptureState::Recording)
            return ImportOutcome::captureRecording;

        const auto rate = service.getSampleRate();
        std::int64_t total = 0;
        for (const auto& segment : segments)
        {
            // The total is checked before anything is converted, so an import too long at this
            // rate allocates nothing. Example: 30,000,000 samples at 96 kHz become 60,000,000 at
            // 192 kHz, which is over the limit.
            const auto length = convertedLength (segment.samples.size(), fileSampleRate, rate);
            if (length < 0 || (total += length) > (std::int64_t) measurement::maxSamples)
                return ImportOutcome::tooLongAtThisRate;
        }

        switch (service.adoptImportedCapture (convertSegments (segments, fileSampleRate, rate, service.bucketSize), result, rate))
        {
            case Adopt::adopted:     return ImportOutcome::imported;
            case Adopt::recording:   return ImportOutcome::captureRecording;
            case Adopt::rateChanged: break;
        }
    }
}

ImportOutcome importMeasurement (learn::LearnCaptureService& service, const juce::File& file)
{
    // The file's validity is decided entirely by the reader; an invalid file never reaches the
    // service.
    const auto data = readMeasurementFile (file);
    if (! data.valid)
        return ImportOutcome::notValid;
    return applyImportedMeasurement (service, data.segments, data.result, data.sampleRate);
}

juce::String importMessage (ImportOutcome outcome)
{
    switch (outcome)
    {
        case ImportOutcome::imported:          return {};
        case ImportOutcome::captureRecording:  return "Import failed - a capture is recording; pause or stop it first.";
        case ImportOutcome::tooLongAtThisRate: return "Import failed - the measurement is too long at this sample rate.";
        case ImportOutcome::notValid:          break;
    }
    return "Import failed - not a valid .kvmeas file.";
}
} // namespace korvath::ui
