#pragma once

#include "editor/capture/MeasurementFile.h"
#include "engine/learn/LearnCaptureService.h"

namespace korvath::ui
{
/** Samples recorded at one rate, converted to another: a copy when the rates are equal; otherwise
    floor(n x toRate / fromRate) samples by fourth-order Lagrange interpolation, low-passed below the
    new Nyquist frequency first when the rate falls. Rates must be positive. */
std::vector<float> convertSampleRate (const std::vector<float>& samples, double fromRate, double toRate);

enum class ExportOutcome
{
    written,
    nothingToWrite,
    tooManySegments,
    tooManySamples,
    failed
};

/** Writes what the capture service holds now: its segments and the learned-result text of its manual
    analysis when it has one, else of its automatic result. Refuses a capture that the reader would
    reject, and one with neither a result nor a recorded sample. */
ExportOutcome exportMeasurement (const learn::LearnCaptureService& service, const juce::File& target);

/** The message-line text for an export's outcome. */
juce::String exportMessage (ExportOutcome outcome, const juce::File& target);

enum class ImportOutcome
{
    imported,
    notValid,
    captureRecording,
    tooLongAtThisRate
};

/** Replaces the capture service's segments and manual analysis with imported ones. Segments without
    samples are dropped, the rest are converted from the file's rate to the service's and get their
    bucket overview again. Fails, changing nothing, while the service records, or when the converted
    capture would exceed the file limit. */
ImportOutcome applyImportedMeasurement (learn::LearnCaptureService& service, const std::vector<learn::CaptureSegment>& segments,
                                        const learn::LearnResult& result, double fileSampleRate);

/** Reads the file and hands a valid one over; an invalid file changes nothing. */
ImportOutcome importMeasurement (learn::LearnCaptureService& service, const juce::File& file);

/** The message-line text for a failed import; empty for a successful one. */
juce::String importMessage (ImportOutcome outcome);
} // namespace korvath::ui
