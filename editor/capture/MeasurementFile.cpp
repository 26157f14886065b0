/*
 * Reads and writes the measurement file: a magic tag and a version byte, a little-endian double
 * sample rate, the learned result as NUL-terminated text, a 32-bit segment count, then for each
 * segment a 32-bit sample count and that many little-endian floats. Reading checks each count
 * against the format limits and the remaining bytes before allocating, and any failure gives a
 * default, invalid MeasurementData. Saving checks the same limits first, writes to a temporary
 * file beside the target, and replaces the target only when the file size matches what was
 * written.
 */
#include "editor/capture/MeasurementFile.h"

#include "editor/capture/RegularFileInput.h"
#include "engine/learn/LearnedDataCodecs.h"
#include "engine/state/StateXml.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvath::ui
{
namespace
{
constexpr char magic[] { 'K', 'V', 'M', 'E', 'A', 'S' };
constexpr size_t magicBytes = sizeof (magic);

bool isEngineRate (double sampleRate) noexcept
{
    return sampleRate >= measurement::minSampleRate && sampleRate <= measurement::maxSampleRate;
}

bool readExactly (juce::InputStream& in, void* destination, size_t bytes)
{
    // A request of zero bytes succeeds without touching the stream; a short read fails.
    return bytes == 0 || in.read (destination, (int) bytes) == (int) bytes;
}

bool readUint32 (juce::InputStream& in, std::uint32_t& value)
{
    std::uint8_t bytes[4];
    if (! readExactly (in, bytes, sizeof (bytes)))
        return false;
    value = juce::ByteOrder::littleEndianInt (bytes);
    return true;
}

bool readFloat64 (juce::InputStream& in, double& value)
{
    std::uint8_t bytes[8];
    if (! readExactly (in, bytes, sizeof (bytes)))
        return false;
    const auto bits = juce::ByteOrder::littleEndianInt64 (bytes);
    // The integer bits are copied into the double, giving its little-endian value on any host.
    std::memcpy (&value, &bits, sizeof (value));
    return true;
}

/** The text up to its NUL, which is consumed; false when there is no NUL within the bound. Bytes that
    are not UTF-8 give an empty text, which decodes as a default result. */
bool readResultText (juce::InputStream& in, juce::String& text)
{
    const auto start = in.getPosition();
    juce::MemoryBlock bytes;
    char chunk[4096];

    for (;;)
    {
        // The text read never exceeds maxTextBytes plus one, so a text that fills the bound
        // without a NUL is detected as too long.
        const auto wanted = (int) std::min (sizeof (chunk), measurement::maxTextBytes + 1 - bytes.getSize());
        const auto got = in.read (chunk, wanted);
        if (got <= 0)
            return false;

        // On a NUL only the bytes before it are kept, although the chunk may have read past it.
        if (const auto* nul = static_cast<const char*> (std::memchr (chunk, 0, (size_t) got)))
        {
            bytes.append (chunk, (size_t) (nul - chunk));
            break;
        }

        bytes.append (chunk, (size_t) got);
        if (bytes.getSize() > measurement::maxTextBytes)
            return false;
    }

    // Rewinds to just past the NUL, because the last chunk may have consumed the segment count and
    // samples that follow.
    if (! in.setPosition (start + (juce::int64) bytes.getSize() + 1))
        return false;

    const auto* data = static_cast<const char*> (bytes.getData());
    // Empty or invalid UTF-8 leaves the text as it was passed in.
    if (bytes.getSize() > 0 && state::isValidUtf8 (data, bytes.getSize()))
        text = juce::String::fromUTF8 (data, (int) bytes.getSize());
    return true;
}

bool readSamples (juce::InputStream& in, std::uint32_t count, std::vector<float>& samples)
{
    // The bytes must be there before the memory for them is taken.
    if ((juce::int64) count * (juce::int64) sizeof (float) > in.getNumBytesRemaining())
        return false;

    samples.resize (count);
    if (! readExactly (in, samples.data(), (size_t) count * sizeof (float)))
        return false;

    for (auto& sample : samples)
    {
       #if JUCE_BIG_ENDIAN
        std::uint32_t bits;
        std::memcpy (&bits, &sample, sizeof (bits));
        bits = juce::ByteOrder::swap (bits);
        std::memcpy (&sample, &bits, sizeof (bits));
       #endif
        // Non-finite samples become 0, and all others are clamped to plus or minus sampleLimit.
        sample = std::isfinite (sample) ? std::clamp (sample, -measurement::sampleLimit, measurement::sampleLimit) : 0.0f;
    }
    return true;
}

bool readInto (juce::InputStream& in, MeasurementData& data)
{
    // A negative total length marks a stream of unknown size, for which the remaining-bytes checks
    // below would not hold.
    if (in.getTotalLength() < 0)
        return false;

    char header[magicBytes + 1];
    // The tag must match and the version byte must equal the current format version exactly.
    if (! readExactly (in, header, sizeof (header)) || std::memcmp (header, magic, magicBytes) != 0
        || (std::uint8_t) header[magicBytes] != measurement::formatVersion)
        return false;

    // The samples are converted from this rate on import, so it must be one the engine runs at.
    if (! readFloat64 (in, data.sampleRate) || ! isEngineRate (data.sampleRate))
        return false;

    juce::String text;
    if (! readResultText (in, text))
        return false;
    // The result is decoded from the text; an empty text decodes as a default result.
    data.result = learn::learnResultFromText (text);

    std::uint32_t segmentCount = 0;
    // Every segment needs at least its 4-byte count, so more segments than a quarter of the
    // remaining bytes cannot be genuine.
    if (! readUint32 (in, segmentCount) || segmentCount > (std::uint32_t) measurement::maxSegments
        || (juce::int64) segmentCount * 4 > in.getNumBytesRemaining())
        return false;

    data.segments.resize (segmentCount);
    std::uint64_t total = 0;
    for (auto& segment : data.segments)
    {
        std::uint32_t count = 0;
        // The running total is 64-bit, so the sum across segments cannot wrap before its check
        // against maxSamples.
        if (! readUint32 (in, count) || count > measurement::maxSamples || total + count > measurement::maxSamples)
            return false;

        total += count;
        if (! readSamples (in, count, segment.samples))
            return false;
    }

    // A file is valid with an analysed result that has a level, or with any segment at all, even
    // an empty one.
    data.valid = (data.result.analyzedSeconds > 0.0 && data.result.referenceLevel > 0.0f) || segmentCount > 0;
    return true;
}

bool writeSamples (juce::OutputStream& out, const std::vector<float>& samples)
{
   #if JUCE_BIG_ENDIAN
    for (auto sample : samples)
        if (! out.writeFloat (sample))
            return false;
    return true;
   #else
    // On little-endian hosts the floats go out in one write; an empty segment writes nothing and
    // succeeds.
    return samples.empty() || out.write (samples.data(), samples.size() * sizeof (float));
   #endif
}
} // namespace

MeasurementData readMeasurement (juce::InputStream& in)
{
    MeasurementData data;
    // A file that parses but is not valid also gives the default data.
    if (! readInto (in, data) || ! data.valid)
        return {};
    return data;
}

MeasurementData readMeasurementFile (const juce::File& file)
{
    const auto in = openRegularFile (file);
    // When the file cannot be opened as a regular file, the default data comes back.
    return in != nullptr ? readMeasurement (*in) : MeasurementData {};
}

MeasurementLimit checkMeasurementLimits (double sampleRate, const std::vector<learn::CaptureSegment>& segments) noexcept
{
    // The checks run in order (segment count, rate, total samples), and the first failure is the
    // one reported.
    if (segments.size() > (size_t) measurement::maxSegments)
        return MeasurementLimit::tooManySegments;

    if (! isEngineRate (sampleRate))
        return MeasurementLimit::badSampleRate;

    std::uint64_t total = 0;
    for (const auto& segment : segments)
        total += segment.samples.size();
    return total > measurement::maxSamples ? MeasurementLimit::tooManySamples : MeasurementLimit::none;
}

bool writeMeasurement (juce::OutputStream& out, double sampleRate, const juce::String& resultText,
                       const std::vector<learn::CaptureSegment>& segments)
{
    // && stops the writes at the first failure, and the segment count is written as a signed
    // 32-bit int.
    auto ok = out.write (magic, magicBytes)
              && out.writeByte ((char) measurement::formatVersion)
              && out.writeDouble (sampleRate)
              && out.writeString (resultText)
              && out.writeInt ((int) segments.size());

    for (const auto& segment : segments)
        ok = ok && out.writeInt ((int) segment.samples.size()) && writeSamples (out, segment.samples);
    return ok;
}

bool saveMeasurementFile (const juce::File& target, double sampleRate, const juce::String& resultText,
                          const std::vector<learn::CaptureSegment>& segments)
{
    // Directories and captures over the limits are rejected before any file is created.
    if (target.isDirectory() || checkMeasurementLimits (sampleRate, segments) != MeasurementLimit::none)
        return false;

    // The TemporaryFile deletes its file when destroyed, so any early return leaves the target
    // untouched.
    const juce::TemporaryFile temporary (target);
    juce::int64 written = 0;
    {
        // The inner scope closes the stream before the size check and the replacement.
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk())
            return false;

        auto ok = writeMeasurement (out, sampleRate, resultText, segments);
        out.flush();
        if (! ok || ! out.getStatus().wasOk())
            return false;
        // After the flush, the stream position is the number of bytes the file should hold.
        written = out.getPosition();
    }

    // A short final write is not always reported by the stream; the file's size tells.
    return temporary.getFile().getSize() == written && temporary.overwriteTargetFileWithTemporary();
}
} // namespace korvath::ui
