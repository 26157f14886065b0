#include "editor/capture/MeasurementFile.h"
#include "editor/capture/MeasurementTransfer.h"
#include "engine/learn/LearnedDataCodecs.h"
#include "tests/fuzz/FuzzChecks.h"

#include <juce_events/juce_events.h>

// readMeasurement on any bytes. A rejected file yields the defaults; an accepted one holds only
// what the limits allow, a rate the engine runs at and finite samples, writes back into a file that
// reads the same, and hands over to a capture service without a non-finite value reaching its
// overview.
namespace
{
// Lives until the process ends: the service starts a timer, which needs JUCE's message manager.
korvath::learn::LearnCaptureService& fuzzedService()
{
    static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    static auto* service = []
    {
        auto* s = new korvath::learn::LearnCaptureService (180.0f, 512);
        s->stopTimer();
        s->prepare (48000.0);
        return s;
    }();
    juce::ignoreUnused (initialiser);
    return *service;
}

korvath::ui::MeasurementData readBytes (const void* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    return korvath::ui::readMeasurement (in);
}

void checkMeasurement (const korvath::ui::MeasurementData& data)
{
    namespace measurement = korvath::ui::measurement;
    if (! data.valid)
    {
        KORVATH_FUZZ_CHECK (data.segments.empty() && data.sampleRate == 48000.0 && data.result.noteStats.empty());
        return;
    }

    KORVATH_FUZZ_CHECK (data.sampleRate >= measurement::minSampleRate && data.sampleRate <= measurement::maxSampleRate);
    KORVATH_FUZZ_CHECK (data.segments.size() <= (size_t) measurement::maxSegments);
    size_t total = 0;
    for (const auto& segment : data.segments)
    {
        total += segment.samples.size();
        for (auto sample : segment.samples)
            KORVATH_FUZZ_CHECK (std::isfinite (sample));
    }
    KORVATH_FUZZ_CHECK (total <= measurement::maxSamples);
    korvath::fuzz::checkLearnResult (data.result);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    using namespace korvath;
    auto& service = fuzzedService();

    const auto read = readBytes (data, size);
    checkMeasurement (read);
    if (! read.valid)
        return 0;

    juce::MemoryOutputStream out;
    KORVATH_FUZZ_CHECK (ui::writeMeasurement (out, read.sampleRate, learn::learnResultToText (read.result), read.segments));
    const auto again = readBytes (out.getData(), out.getDataSize());
    KORVATH_FUZZ_CHECK (again.valid && again.sampleRate == read.sampleRate && again.segments.size() == read.segments.size());
    for (size_t i = 0; i < read.segments.size(); ++i)
        KORVATH_FUZZ_CHECK (again.segments[i].samples == read.segments[i].samples);
    KORVATH_FUZZ_CHECK (learn::learnResultToText (again.result) == learn::learnResultToText (read.result));

    service.resetCapture();
    if (ui::applyImportedMeasurement (service, read.segments, read.result, read.sampleRate) == ui::ImportOutcome::imported)
        for (const auto& segment : service.segments)
            for (size_t b = 0; b < segment.bucketMin.size(); ++b)
                KORVATH_FUZZ_CHECK (std::isfinite (segment.bucketMin[b]) && std::isfinite (segment.bucketMax[b]));
    return 0;
}
