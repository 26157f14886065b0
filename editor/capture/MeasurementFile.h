#pragma once

#include "engine/records/LearnedData.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace korvath::ui
{
/** A measurement file: one capture's raw mono segments and its learned result, little-endian:
    the magic "KVMEAS", a version byte 1, the sample rate as float64, the learned-result text with a
    NUL, an int32 segment count, then per segment an int32 sample count and its float32 samples.

    A file is outside input. The reader checks every count against the limits below and against the
    bytes that remain before it allocates, so a file can make it allocate little more than its own size
    and never more than the limits; a file cut short anywhere is rejected. */
namespace measurement
{
constexpr int maxSegments = 64;
/** Per segment and per file: 180 s (the capture limit) at 192 kHz. Files of the first reader's
    limit (28,800,000 samples a segment) stay readable up to this total. */
constexpr std::uint32_t maxSamples = 34'560'000;
/** The learned-result text of the largest result the decoder accepts is under 29,000 bytes. */
constexpr size_t maxTextBytes = 65'536;
constexpr std::uint8_t formatVersion = 1;
/** The rates the engine runs at. A file of another rate would have its samples converted into
    nothing or into more than the limits hold, so the reader refuses it and the writer never makes one. */
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 192000.0;
/** Far beyond any recording; keeps a rate conversion and the overview of imported samples finite. */
constexpr float sampleLimit = 1000.0f;
} // namespace measurement

/** What a measurement file held. Only the segments' samples are filled; non-finite samples read as 0,
    the others are limited to +-sampleLimit. */
struct MeasurementData
{
    bool valid = false;
    double sampleRate = 48000.0;
    std::vector<learn::CaptureSegment> segments;
    learn::LearnResult result;
};

/** Reads a measurement from a stream that knows its length. A fault anywhere, a sample rate outside
    the engine's, or a file that holds neither a segment nor a usable result, gives the default
    (invalid) data. Bytes after the last segment are ignored. */
MeasurementData readMeasurement (juce::InputStream& in);
/** The same from a file, which must be a regular one: a pipe, a device or a folder is refused
    before anything is read, so the message thread never waits on one. */
MeasurementData readMeasurementFile (const juce::File& file);

/** Why a capture cannot be written as a file that the reader accepts, or none. */
enum class MeasurementLimit
{
    none,
    tooManySegments,
    tooManySamples,
    badSampleRate
};

MeasurementLimit checkMeasurementLimits (double sampleRate, const std::vector<learn::CaptureSegment>& segments) noexcept;

/** Writes the file's bytes; false when any write failed. */
bool writeMeasurement (juce::OutputStream& out, double sampleRate, const juce::String& resultText,
                       const std::vector<learn::CaptureSegment>& segments);

/** Writes a complete file beside the target and only then moves it over the target, so that a
    failure at any point (no permission, a full disk) leaves an existing target as it was and no
    temporary file behind. True when the target now holds the whole file. */
bool saveMeasurementFile (const juce::File& target, double sampleRate, const juce::String& resultText,
                          const std::vector<learn::CaptureSegment>& segments);
} // namespace korvath::ui
