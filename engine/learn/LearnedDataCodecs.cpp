/*
 * Encodes learned envelopes, analysis results and correction curves as Base64 text and decodes
 * them again. Each writer streams its fields in a fixed order into a MemoryOutputStream. Each
 * reader walks the decoded bytes with ByteReader in the same order, where a short read yields
 * zeros instead of failing. Every value it reads is then checked: non-finite numbers fall back to
 * the default record's field, and note numbers outside the MIDI range fall back too, so truncated
 * text still decodes to something usable. The analysis record carries the envelope inside it as
 * its own Base64 text, ended by a zero byte.
 */
#include "engine/learn/LearnedDataCodecs.h"
#include "engine/records/FiniteValue.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace korvath::learn
{
namespace
{
// Each record starts with one of these version bytes, and a decoder that meets any other value
// returns the default value.
constexpr int envelopeVersion = 1;
constexpr int analysisVersion = 1;
constexpr int curveVersion = 2;
// One version byte plus one byte per note; decoded data shorter than this is rejected.
constexpr int curveBytes = 1 + CorrectionCurve::numNotes;
// Caps every count read from text before a vector is sized from it, so a corrupt count cannot
// request a huge allocation.
constexpr std::uint32_t maxRecordCount = 512;
constexpr float curveRangeDb = 3.0f;

/** The nearest integer (halves away from zero) clamped to 0..255; NaN gives 0. */
std::uint8_t quantiseToByte (float value) noexcept
{
    // Examples: 254.6 gives 255, 300 gives 255, and -0.4 rounds to -0, which is not above zero, so
    // it gives 0.
    const auto rounded = std::round (value);
    if (! (rounded > 0.0f))
        return 0;
    return rounded >= 255.0f ? 255 : (std::uint8_t) rounded;
}

using dsp::finiteOr;

// Lowest is 0 for a note that must exist and -1 where -1 means no note; anything outside
// lowest..127 takes the fallback.
int midiNoteOr (int note, int lowest, int fallback) noexcept
{
    return note >= lowest && note <= 127 ? note : fallback;
}

/** Reads the decoded bytes front to back; a read beyond the end yields 0 or an empty text. */
class ByteReader
{
public:
    // Keeps a pointer into the block, so the block must outlive the reader.
    explicit ByteReader (const juce::MemoryBlock& block)
        : data (static_cast<const std::uint8_t*> (block.getData())), size (block.getSize()) {}

    std::uint8_t byte() noexcept
    {
        std::uint8_t value = 0;
        take (&value, 1);
        return value;
    }

    // Signed 16-bit big-endian: the bytes FF FE read as -2. A short read gives 0.
    int int16BigEndian() noexcept
    {
        std::uint8_t bytes[2] {};
        if (! take (bytes, 2))
            return 0;
        return (int) (std::int16_t) (std::uint16_t) ((bytes[0] << 8) | bytes[1]);
    }

    // Little-endian: the bytes 01 00 00 00 read as 1.
    std::uint32_t uint32() noexcept
    {
        std::uint8_t bytes[4] {};
        if (! take (bytes, 4))
            return 0;
        return (std::uint32_t) bytes[0] | ((std::uint32_t) bytes[1] << 8)
             | ((std::uint32_t) bytes[2] << 16) | ((std::uint32_t) bytes[3] << 24);
    }

    int int32() noexcept { return (int) (std::int32_t) uint32(); }

    // The bits are reinterpreted as they stand and may be NaN or infinity; the callers filter the
    // value with finiteOr.
    float float32() noexcept
    {
        const auto bits = uint32();
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    // The low four bytes come first, matching the little-endian order the writer uses.
    double float64() noexcept
    {
        const std::uint64_t low = uint32();
        const std::uint64_t high = uint32();
        const auto bits = low | (high << 32);
        double value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    /** The characters up to the next zero byte, which is consumed too. Text without its zero byte, or
        with bytes outside ASCII (Base64 has none), reads as empty. */
    juce::String zeroTerminatedAscii()
    {
        if (position >= size)
            return {};

        const auto* start = data + position;
        // Searches only the bytes not yet consumed.
        const auto* zero = static_cast<const std::uint8_t*> (std::memchr (start, 0, size - position));
        if (zero == nullptr)
        {
            position = size;
            return {};
        }

        const auto length = (size_t) (zero - start);
        // Moves past the zero byte even when the text is then rejected as non-ASCII, so the fields
        // after it stay aligned.
        position += length + 1;
        for (size_t i = 0; i < length; ++i)
            if (start[i] >= 0x80)
                return {};
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (start), (int) length);
    }

private:
    // Position never exceeds size, so the subtraction cannot wrap. A short read jumps to the end,
    // which makes every later read fail and yield zeros.
    bool take (void* destination, size_t count) noexcept
    {
        if (size - position < count)
        {
            position = size;
            return false;
        }
        std::memcpy (destination, data + position, count);
        position += count;
        return true;
    }

    const std::uint8_t* data;
    size_t size;
    size_t position = 0;
};

bool decodeBase64 (const juce::String& text, juce::MemoryBlock& bytes)
{
    // Empty text counts as a failure, so an empty field decodes to the default value.
    if (text.isEmpty())
        return false;
    // Writes into bytes from its start rather than appending to any existing contents.
    juce::MemoryOutputStream out (bytes, false);
    return juce::Base64::convertFromBase64 (out, text);
}

juce::String encodeBase64 (const juce::MemoryOutputStream& out)
{
    return juce::Base64::toBase64 (out.getData(), out.getDataSize());
}

void writeEnvelope (juce::MemoryOutputStream& out, const LearnedEnvelope& envelope)
{
    out.writeByte ((char) envelopeVersion);
    out.writeByte ((char) LearnedEnvelope::numCurves);
    out.writeShortBigEndian ((short) EnvelopeCurve::numPoints);

    for (const auto& curve : envelope.curves)
    {
        out.writeByte (curve.valid ? 1 : 0);
        out.writeFloat (curve.lengthMs);
        out.writeFloat (curve.attackMs);
        // Clamped to fit the signed 16-bit field that readCurve reads back.
        out.writeShortBigEndian ((short) juce::jlimit (0, 32767, curve.noteCount));
        // Each point is scaled to a byte: 0.5 becomes 127.5, rounds to 128, and reads back as
        // about 0.502.
        for (auto point : curve.shape)
            out.writeByte ((char) quantiseToByte (point * 255.0f));
    }
}

/** A curve record whose length is not a positive finite number, or whose attack time is not finite,
    is taken as the default curve: the stages time their envelope by these values. */
EnvelopeCurve readCurve (ByteReader& in)
{
    EnvelopeCurve curve;
    curve.valid = in.byte() != 0;
    curve.lengthMs = in.float32();
    curve.attackMs = in.float32();
    curve.noteCount = in.int16BigEndian();
    for (auto& point : curve.shape)
        point = (float) in.byte() / 255.0f;

    if (! (std::isfinite (curve.lengthMs) && curve.lengthMs > 0.0f && std::isfinite (curve.attackMs)))
        return {};
    return curve;
}

void writeStatistic (juce::MemoryOutputStream& out, const monitor::NoteStatistic& stat)
{
    out.writeByte (stat.observed ? 1 : 0);
    out.writeDouble (stat.secondsObserved);
    // Seven floats in this order; readStatistic reads them back in the same order.
    for (auto value : { stat.medianLevelDb, stat.medianConfidence, stat.p10LevelDb, stat.p90LevelDb,
                        stat.fundamentalDb, stat.secondHarmonicDb, stat.thirdHarmonicDb })
        out.writeFloat (value);
}

monitor::NoteStatistic readStatistic (ByteReader& in)
{
    const monitor::NoteStatistic defaults;
    monitor::NoteStatistic stat;
    stat.observed = in.byte() != 0;
    // Each field falls back to the default statistic's value when it is not finite.
    stat.secondsObserved = finiteOr (in.float64(), defaults.secondsObserved);
    stat.medianLevelDb = finiteOr (in.float32(), defaults.medianLevelDb);
    stat.medianConfidence = finiteOr (in.float32(), defaults.medianConfidence);
    stat.p10LevelDb = finiteOr (in.float32(), defaults.p10LevelDb);
    stat.p90LevelDb = finiteOr (in.float32(), defaults.p90LevelDb);
    stat.fundamentalDb = finiteOr (in.float32(), defaults.fundamentalDb);
    stat.secondHarmonicDb = finiteOr (in.float32(), defaults.secondHarmonicDb);
    stat.thirdHarmonicDb = finiteOr (in.float32(), defaults.thirdHarmonicDb);
    return stat;
}
} // namespace

juce::String envelopeToText (const LearnedEnvelope& envelope)
{
    if (! envelope.valid)
        return {};

    juce::MemoryOutputStream out (256);
    writeEnvelope (out, envelope);
    return encodeBase64 (out);
}

LearnedEnvelope envelopeFromText (const juce::String& text)
{
    juce::MemoryBlock bytes;
    if (! decodeBase64 (text, bytes))
        return {};

    ByteReader in (bytes);
    if (in.byte() != envelopeVersion)
        return {};

    const auto curveCount = in.byte();
    const auto pointCount = in.int16BigEndian();
    // Records made with other curve or point counts are refused rather than read misaligned.
    if (curveCount != LearnedEnvelope::numCurves || pointCount != EnvelopeCurve::numPoints)
        return {};

    LearnedEnvelope envelope;
    for (auto& curve : envelope.curves)
    {
        curve = readCurve (in);
        // The envelope counts as valid when any of its curves is valid.
        envelope.valid = envelope.valid || curve.valid;
    }
    return envelope;
}

juce::String learnResultToText (const LearnResult& result)
{
    juce::MemoryOutputStream out (256);
    out.writeByte ((char) analysisVersion);
    out.writeDouble (result.analyzedSeconds);
    out.writeInt (result.lowestNote);
    out.writeInt (result.observedLowNote);
    out.writeInt (result.observedHighNote);
    out.writeFloat (result.medianObservedLevelDb);
    out.writeFloat (result.referenceLevel);

    out.writeInt ((int) result.noteStats.size());
    for (const auto& stat : result.noteStats)
        writeStatistic (out, stat);

    // An invalid envelope gives empty text, so only the zero byte is written; it reads back as
    // empty text, which envelopeFromText turns into the default envelope.
    const auto envelopeText = envelopeToText (result.envelope);
    out.write (envelopeText.toRawUTF8(), envelopeText.getNumBytesAsUTF8());
    out.writeByte (0);

    out.writeInt ((int) result.noteLoudnessSone.size());
    for (auto sone : result.noteLoudnessSone)
        out.writeFloat (sone);

    out.writeFloat (result.modelMeanDeviationPhon);
    out.writeFloat (result.modelMaxDeviationPhon);
    out.writeInt (result.modelMaxDeviationNote);
    out.writeByte (result.modelValid ? 1 : 0);
    return encodeBase64 (out);
}

LearnResult learnResultFromText (const juce::String& text)
{
    juce::MemoryBlock bytes;
    if (! decodeBase64 (text, bytes))
        return {};

    ByteReader in (bytes);
    if (in.byte() != analysisVersion)
        return {};

    const LearnResult defaults;
    LearnResult result;
    result.analyzedSeconds = finiteOr (in.float64(), defaults.analyzedSeconds);
    result.lowestNote = midiNoteOr (in.int32(), 0, defaults.lowestNote);
    result.observedLowNote = midiNoteOr (in.int32(), -1, defaults.observedLowNote);
    result.observedHighNote = midiNoteOr (in.int32(), -1, defaults.observedHighNote);
    result.medianObservedLevelDb = finiteOr (in.float32(), defaults.medianObservedLevelDb);
    result.referenceLevel = finiteOr (in.float32(), defaults.referenceLevel);

    // Read as unsigned, so a negative count written as an int also exceeds the cap; either way the
    // whole result becomes the default.
    const auto statCount = in.uint32();
    if (statCount > maxRecordCount)
        return {};

    result.noteStats.resize (statCount);
    for (auto& stat : result.noteStats)
        stat = readStatistic (in);

    result.envelope = envelopeFromText (in.zeroTerminatedAscii());

    // Unlike the statistics, a loudness count over the cap only leaves the list empty, and reading
    // continues with the next field.
    const auto loudnessCount = in.uint32();
    if (loudnessCount <= maxRecordCount)
    {
        result.noteLoudnessSone.resize (loudnessCount);
        for (auto& sone : result.noteLoudnessSone)
            sone = finiteOr (in.float32(), 0.0f);
    }

    result.modelMeanDeviationPhon = finiteOr (in.float32(), defaults.modelMeanDeviationPhon);
    result.modelMaxDeviationPhon = finiteOr (in.float32(), defaults.modelMaxDeviationPhon);
    // -1 is accepted here as the note of no deviation.
    result.modelMaxDeviationNote = midiNoteOr (in.int32(), -1, defaults.modelMaxDeviationNote);
    result.modelValid = in.byte() != 0;
    return result;
}

juce::String correctionCurveToText (const CorrectionCurve& curve)
{
    if (! curve.valid)
        return {};

    juce::MemoryOutputStream out (256);
    out.writeByte ((char) curveVersion);
    for (auto db : curve.db)
        out.writeByte ((char) quantiseToByte ((db + curveRangeDb) / (2.0f * curveRangeDb) * 255.0f));
    return encodeBase64 (out);
}

CorrectionCurve correctionCurveFromText (const juce::String& text)
{
    juce::MemoryBlock bytes;
    // Bytes beyond the first curveBytes are ignored.
    if (! decodeBase64 (text, bytes) || bytes.getSize() < (size_t) curveBytes || bytes[0] != curveVersion)
        return {};

    CorrectionCurve curve;
    curve.valid = true;
    for (size_t i = 0; i < curve.db.size(); ++i)
        curve.db[i] = (float) (std::uint8_t) bytes[i + 1] / 255.0f * (2.0f * curveRangeDb) - curveRangeDb;
    return curve;
}

CorrectionCurve limitCorrectionCurve (const CorrectionCurve& curve) noexcept
{
    auto limited = curve;
    for (auto& db : limited.db)
        db = std::isfinite (db) ? juce::jlimit (-curveRangeDb, curveRangeDb, db) : 0.0f;
    return limited;
}
} // namespace korvath::learn
