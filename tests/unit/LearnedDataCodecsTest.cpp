/*
 * Checks the text codecs that store learned envelopes, analysis results and correction curves.
 * Each encoder packs a struct into a fixed byte layout and returns it as Base64 text; each decoder
 * reads the text back and falls back to defaults on anything it cannot use. The helpers in the
 * anonymous namespace undo the Base64 and read or patch little-endian integers and floats at byte
 * offsets. That lets a test check the exact layout, then corrupt a single field and decode again.
 * The three size constants are the record sizes those offsets are built from.
 */
#include "engine/learn/LearnedDataCodecs.h"
#include "tests/unit/StateTestSupport.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>

using korvath::learn::correctionCurveFromText;
using korvath::learn::correctionCurveToText;
using korvath::learn::CorrectionCurve;
using korvath::learn::envelopeFromText;
using korvath::learn::envelopeToText;
using korvath::learn::LearnedEnvelope;
using korvath::learn::learnResultFromText;
using korvath::learn::learnResultToText;
using korvath::learn::LearnResult;
using korvath::learn::limitCorrectionCurve;

namespace
{
// Decodes Base64 text into raw bytes. A decode failure is also flagged as a test failure, so a
// broken payload shows up where it was made rather than only as a short vector later.
std::vector<std::uint8_t> codecBytes (const juce::String& text)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (juce::Base64::convertFromBase64 (out, text));
    const auto* data = static_cast<const std::uint8_t*> (out.getData());
    return { data, data + out.getDataSize() };
}

// Re-encodes patched bytes so a corrupted payload can be fed back to the decoders.
juce::String codecText (const std::vector<std::uint8_t>& bytes)
{
    return juce::Base64::toBase64 (bytes.data(), bytes.size());
}

// Reads four bytes least significant first: 0x34 0x12 0x00 0x00 gives 0x1234. The caller must keep
// offset + 3 inside the vector.
std::uint32_t codecUint32At (const std::vector<std::uint8_t>& bytes, size_t offset)
{
    return (std::uint32_t) bytes[offset] | ((std::uint32_t) bytes[offset + 1] << 8)
         | ((std::uint32_t) bytes[offset + 2] << 16) | ((std::uint32_t) bytes[offset + 3] << 24);
}

// Copies the word's bit pattern into a float through memcpy, so an encoded float can be compared
// with the value it came from exactly.
float codecFloatAt (const std::vector<std::uint8_t>& bytes, size_t offset)
{
    const auto bits = codecUint32At (bytes, offset);
    float value;
    std::memcpy (&value, &bits, 4);
    return value;
}

// Builds a double from two little-endian words, the low word first, matching how eight-byte fields
// are laid out.
double codecDoubleAt (const std::vector<std::uint8_t>& bytes, size_t offset)
{
    const auto bits = (std::uint64_t) codecUint32At (bytes, offset) | ((std::uint64_t) codecUint32At (bytes, offset + 4) << 32);
    double value;
    std::memcpy (&value, &bits, 8);
    return value;
}

// Writes the value least significant byte first, the inverse of codecUint32At.
void codecPutUint32 (std::vector<std::uint8_t>& bytes, size_t offset, std::uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = (std::uint8_t) (value >> (8 * i));
}

// Stores a float's bit pattern at an offset; the tests use it to plant NaN, infinities or
// impossible times into an otherwise good payload.
void codecPutFloat (std::vector<std::uint8_t>& bytes, size_t offset, float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, 4);
    codecPutUint32 (bytes, offset, bits);
}

// Compares the full encodings, so a difference in any encoded field fails here. The extra checks
// name the field when the difference lies in the statistics, loudness, reference level or
// envelope.
void expectSameResult (const LearnResult& a, const LearnResult& b)
{
    EXPECT_EQ (learnResultToText (a), learnResultToText (b));
    EXPECT_EQ (a.noteStats.size(), b.noteStats.size());
    EXPECT_EQ (a.noteLoudnessSone, b.noteLoudnessSone);
    EXPECT_EQ (a.referenceLevel, b.referenceLevel);
    EXPECT_EQ (a.envelope.valid, b.envelope.valid);
}

// One note statistic record: an observed byte, an eight-byte seconds value and seven four-byte
// floats, 1 + 8 + 28 = 37.
constexpr size_t statisticBytes = 37;
// The whole envelope payload: a four-byte header plus three curve records, 4 + 3 * 139 = 421.
constexpr size_t envelopeBytes = 421;
// One curve record: a valid byte, two floats, a 16-bit note count and 128 one-byte shape points, 1
// + 4 + 4 + 2 + 128 = 139.
constexpr size_t curveRecordBytes = 139;
} // namespace

// The default envelope encodes to empty text, and empty text decodes to an invalid envelope. Every
// curve in it carries the default 500 ms length and zero notes.
TEST (LearnedEnvelopeText, DefaultEnvelopeIsEmptyTextAndEmptyTextIsTheDefault)
{
    EXPECT_TRUE (envelopeToText (LearnedEnvelope {}).isEmpty());

    const auto decoded = envelopeFromText ({});
    EXPECT_FALSE (decoded.valid);
    for (const auto& curve : decoded.curves)
    {
        EXPECT_FALSE (curve.valid);
        EXPECT_EQ (curve.lengthMs, 500.0f);
        EXPECT_EQ (curve.noteCount, 0);
    }
}

// The header is version 1, three curves and the point count 0x0080 stored big-endian. Curve c's
// record then starts at 4 + c * 139. Times are little-endian floats, but the note count is
// big-endian. Each shape point is stored as round(shape * 255), so 0.5 gives 127.5, which rounds
// to 128.
TEST (LearnedEnvelopeText, ByteLayout)
{
    auto envelope = korvath::test::makeTestEnvelope();
    // 0x1234 has distinct high and low bytes, so the last check proves the byte order of the count
    // field.
    envelope.curves[2].noteCount = 0x1234;
    const auto bytes = codecBytes (envelopeToText (envelope));

    ASSERT_EQ (bytes.size(), envelopeBytes);
    EXPECT_EQ (bytes[0], 1);   // version
    EXPECT_EQ (bytes[1], 3);   // curves
    EXPECT_EQ (bytes[2], 0);   // 128 points, big-endian
    EXPECT_EQ (bytes[3], 128);

    for (size_t c = 0; c < 3; ++c)
    {
        const auto base = 4 + c * curveRecordBytes;
        const auto& curve = envelope.curves[c];
        EXPECT_EQ (bytes[base], curve.valid ? 1 : 0);
        EXPECT_EQ (codecFloatAt (bytes, base + 1), curve.lengthMs);
        EXPECT_EQ (codecFloatAt (bytes, base + 5), curve.attackMs);
        EXPECT_EQ ((bytes[base + 9] << 8) | bytes[base + 10], curve.noteCount);
        for (size_t k = 0; k < 128; ++k)
            EXPECT_EQ (bytes[base + 11 + k], (int) std::round (curve.shape[k] * 255.0f)) << "curve " << c << " point " << k;
    }
    // Curve 2's count field starts at 4 + 278 + 9 = 291, and its first byte holds the high byte
    // 0x12.
    EXPECT_EQ (bytes[4 + 2 * curveRecordBytes + 9], 0x12);
}

// Shape points are one byte each, so a round trip can move a point by at most half a step, 1/510.
// Times, counts and flags come back bit for bit.
TEST (LearnedEnvelopeText, RoundTripKeepsTimesExactlyAndPointsWithinHalfAStep)
{
    auto envelope = korvath::test::makeTestEnvelope();
    // 1.0 maps to byte 255 and must decode to exactly 1.0, the top of the scale.
    envelope.curves[0].shape[5] = 1.0f;

    const auto decoded = envelopeFromText (envelopeToText (envelope));
    EXPECT_TRUE (decoded.valid);
    for (size_t c = 0; c < 3; ++c)
    {
        EXPECT_EQ (decoded.curves[c].valid, envelope.curves[c].valid);
        EXPECT_EQ (decoded.curves[c].lengthMs, envelope.curves[c].lengthMs);
        EXPECT_EQ (decoded.curves[c].attackMs, envelope.curves[c].attackMs);
        EXPECT_EQ (decoded.curves[c].noteCount, envelope.curves[c].noteCount);
        for (size_t k = 0; k < 128; ++k)
            EXPECT_NEAR (decoded.curves[c].shape[k], envelope.curves[c].shape[k], 1.0f / 510.0f + 1.0e-6f);
    }
    EXPECT_EQ (decoded.curves[0].shape[5], 1.0f);
}

// The field has sixteen bits, yet counts above 32767 come back as 32767 and negative counts come
// back as 0.
TEST (LearnedEnvelopeText, NoteCountIsClampedToSixteenBits)
{
    const struct { int given, expected; } cases[] { { 0, 0 }, { 32767, 32767 }, { 40000, 32767 }, { -5, 0 } };
    for (const auto& c : cases)
    {
        auto envelope = korvath::test::makeTestEnvelope();
        envelope.curves[0].noteCount = c.given;
        EXPECT_EQ (envelopeFromText (envelopeToText (envelope)).curves[0].noteCount, c.expected) << c.given;
    }
}

// Any header other than version 1, three curves and 128 points makes the whole envelope invalid,
// not just the affected curves.
TEST (LearnedEnvelopeText, ForeignHeadersAndMalformedTextGiveTheDefault)
{
    const auto good = codecBytes (envelopeToText (korvath::test::makeTestEnvelope()));
    // Each case changes one header byte of a good payload. Setting byte 2 to 1 turns the
    // big-endian point count into 0x0180, which is 384.
    const struct { size_t offset; std::uint8_t value; } headers[] {
        { 0, 2 },   // version
        { 1, 2 },   // curve count 2
        { 3, 64 },  // 64 points per curve
        { 2, 1 },   // 384 points per curve
    };
    for (const auto& h : headers)
    {
        auto bytes = good;
        bytes[h.offset] = h.value;
        EXPECT_FALSE (envelopeFromText (codecText (bytes)).valid) << "byte " << h.offset << " = " << (int) h.value;
    }

    // Text that does not decode to a full payload also gives an invalid envelope, including
    // characters outside the Base64 alphabet and non-ASCII input.
    for (const auto* text : { "!!!!", "AQMAgA=", "A", "=AAA", "ä" })
        EXPECT_FALSE (envelopeFromText (juce::String::fromUTF8 (text)).valid) << text;
}

// Field offsets are relative to curve 0's record at byte 4: +1 is lengthMs and +5 is attackMs. A
// NaN, infinite, zero or negative length, or a NaN or infinite attack, invalidates that curve
// alone. Its times reset to 500 and 0 ms, while curve 2 and the envelope stay valid.
TEST (LearnedEnvelopeText, CurveWithUnusableTimesIsDroppedAndTheOthersKept)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const struct { size_t field; float value; } cases[] {
        { 1, nan }, { 1, inf }, { 1, 0.0f }, { 1, -10.0f }, { 5, nan }, { 5, -inf },
    };

    const auto good = codecBytes (envelopeToText (korvath::test::makeTestEnvelope()));
    for (const auto& c : cases)
    {
        auto bytes = good;
        codecPutFloat (bytes, 4 + c.field, c.value);
        const auto decoded = envelopeFromText (codecText (bytes));
        EXPECT_FALSE (decoded.curves[0].valid);
        EXPECT_EQ (decoded.curves[0].lengthMs, 500.0f);
        EXPECT_EQ (decoded.curves[0].attackMs, 0.0f);
        EXPECT_TRUE (decoded.curves[2].valid);
        EXPECT_TRUE (decoded.valid);
    }

    // With both curve 0 and curve 2 broken, the envelope as a whole decodes as invalid.
    auto bytes = good;
    codecPutFloat (bytes, 4 + 1, nan);
    codecPutFloat (bytes, 4 + 2 * curveRecordBytes + 1, inf);
    EXPECT_FALSE (envelopeFromText (codecText (bytes)).valid);
}

// The layout is a version byte, then analyzedSeconds as a double at 1, three notes at 9, 13 and
// 17, and two floats at 21 and 25. The statistic count sits at 29, followed by the records, the
// envelope text with a zero byte after it, a loudness count with its floats, and the model's two
// floats, note and valid byte. Empty, that is 33 + 1 + 4 + 12 + 1 = 51 bytes, which Base64 writes
// as 17 groups, 68 characters.
TEST (LearnResultText, DefaultResultIs51BytesAndDecodesToTheDefault)
{
    const auto text = learnResultToText (LearnResult {});
    EXPECT_EQ (text.length(), 68);

    const auto bytes = codecBytes (text);
    ASSERT_EQ (bytes.size(), 51u);
    EXPECT_EQ (bytes[0], 1);
    EXPECT_EQ (codecUint32At (bytes, 9), 12u);            // lowestNote
    // -1 is stored as its two's-complement bit pattern.
    EXPECT_EQ (codecUint32At (bytes, 13), 0xffffffffu);   // observedLowNote -1
    EXPECT_EQ (codecFloatAt (bytes, 21), -120.0f);
    EXPECT_EQ (codecUint32At (bytes, 29), 0u);            // no statistics
    EXPECT_EQ (bytes[33], 0);                             // empty envelope text
    EXPECT_EQ (codecUint32At (bytes, 34), 0u);            // no loudness values
    EXPECT_EQ (codecUint32At (bytes, 46), 0xffffffffu);   // modelMaxDeviationNote -1
    EXPECT_EQ (bytes[50], 0);

    const auto decoded = learnResultFromText (text);
    EXPECT_FALSE (decoded.isUsable());
    expectSameResult (decoded, LearnResult {});
    EXPECT_EQ (decoded.lowestNote, 12);
    EXPECT_EQ (decoded.observedHighNote, -1);
    EXPECT_EQ (decoded.medianObservedLevelDb, -120.0f);
}

// The statistics end at 33 + 37 * 37 = 1402. The 564 envelope characters and their zero byte bring
// this to 1967, the loudness count and 37 floats to 2119, and the 13 model bytes to 2132. That is
// 711 Base64 groups, 2844 characters, while the 421-byte envelope alone makes 141 groups, 564
// characters.
TEST (LearnResultText, ByteLayoutOfAnAnalysisResult)
{
    const auto result = korvath::test::makeTestLearnResult();
    const auto text = learnResultToText (result);
    const auto bytes = codecBytes (text);
    const auto envelopeText = envelopeToText (result.envelope);
    EXPECT_EQ (envelopeText.length(), 564);
    EXPECT_EQ (bytes.size(), 2132u);
    EXPECT_EQ (text.length(), 2844);

    EXPECT_EQ (codecDoubleAt (bytes, 1), 12.5);
    EXPECT_EQ (codecUint32At (bytes, 9), 12u);
    EXPECT_EQ (codecUint32At (bytes, 13), 28u);
    EXPECT_EQ (codecUint32At (bytes, 17), 40u);
    EXPECT_EQ (codecFloatAt (bytes, 21), -23.5f);
    EXPECT_EQ (codecFloatAt (bytes, 25), 0.125f);
    EXPECT_EQ (codecUint32At (bytes, 29), 37u);

    const auto& stat = result.noteStats[20];
    // Record 20 starts at 33 + 20 * 37 = 773. It holds the observed flag, secondsObserved at +1,
    // then the seven floats from +9 in the order listed.
    const auto record = 33 + 20 * statisticBytes;
    EXPECT_EQ (bytes[record], 1);
    EXPECT_EQ (codecDoubleAt (bytes, record + 1), stat.secondsObserved);
    const float fields[] { stat.medianLevelDb, stat.medianConfidence, stat.p10LevelDb, stat.p90LevelDb,
                           stat.fundamentalDb, stat.secondHarmonicDb, stat.thirdHarmonicDb };
    for (size_t f = 0; f < 7; ++f)
        EXPECT_EQ (codecFloatAt (bytes, record + 9 + 4 * f), fields[f]) << "field " << f;

    const auto envelopeStart = 33 + 37 * statisticBytes;
    // The envelope is embedded as its own Base64 text, copied character for character into the
    // payload, rather than as its raw bytes.
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes.data() + envelopeStart), 564), envelopeText);
    const auto afterEnvelope = envelopeStart + 564;
    // This zero byte ends the embedded envelope text.
    EXPECT_EQ (bytes[afterEnvelope], 0);
    EXPECT_EQ (codecUint32At (bytes, afterEnvelope + 1), 37u);
    EXPECT_EQ (codecFloatAt (bytes, afterEnvelope + 5 + 4 * 20), result.noteLoudnessSone[20]);
    const auto model = afterEnvelope + 5 + 4 * 37;
    EXPECT_EQ (codecFloatAt (bytes, model), 1.5f);
    EXPECT_EQ (codecFloatAt (bytes, model + 4), 4.25f);
    EXPECT_EQ (codecUint32At (bytes, model + 8), 33u);
    EXPECT_EQ (bytes[model + 12], 1);

    // Without an envelope only the zero byte remains: 2132 - 564 = 1568 bytes, 523 groups, 2092
    // characters.
    auto withoutEnvelope = result;
    withoutEnvelope.envelope = {};
    const auto shortText = learnResultToText (withoutEnvelope);
    EXPECT_EQ (codecBytes (shortText).size(), 1568u);
    EXPECT_EQ (shortText.length(), 2092);
}

TEST (LearnResultText, RoundTripKeepsEveryField)
{
    const auto result = korvath::test::makeTestLearnResult();
    const auto decoded = learnResultFromText (learnResultToText (result));

    EXPECT_TRUE (decoded.isUsable());
    EXPECT_EQ (decoded.analyzedSeconds, result.analyzedSeconds);
    EXPECT_EQ (decoded.lowestNote, result.lowestNote);
    EXPECT_EQ (decoded.observedLowNote, result.observedLowNote);
    EXPECT_EQ (decoded.observedHighNote, result.observedHighNote);
    EXPECT_EQ (decoded.medianObservedLevelDb, result.medianObservedLevelDb);
    EXPECT_EQ (decoded.referenceLevel, result.referenceLevel);
    ASSERT_EQ (decoded.noteStats.size(), result.noteStats.size());
    for (size_t i = 0; i < result.noteStats.size(); ++i)
    {
        const auto& a = decoded.noteStats[i];
        const auto& b = result.noteStats[i];
        EXPECT_EQ (a.observed, b.observed);
        EXPECT_EQ (a.secondsObserved, b.secondsObserved);
        EXPECT_EQ (a.medianLevelDb, b.medianLevelDb);
        EXPECT_EQ (a.medianConfidence, b.medianConfidence);
        EXPECT_EQ (a.p10LevelDb, b.p10LevelDb);
        EXPECT_EQ (a.p90LevelDb, b.p90LevelDb);
        EXPECT_EQ (a.fundamentalDb, b.fundamentalDb);
        EXPECT_EQ (a.secondHarmonicDb, b.secondHarmonicDb);
        EXPECT_EQ (a.thirdHarmonicDb, b.thirdHarmonicDb);
    }
    EXPECT_EQ (envelopeToText (decoded.envelope), envelopeToText (result.envelope));
    EXPECT_EQ (decoded.noteLoudnessSone, result.noteLoudnessSone);
    EXPECT_EQ (decoded.modelMeanDeviationPhon, result.modelMeanDeviationPhon);
    EXPECT_EQ (decoded.modelMaxDeviationPhon, result.modelMaxDeviationPhon);
    EXPECT_EQ (decoded.modelMaxDeviationNote, result.modelMaxDeviationNote);
    EXPECT_EQ (decoded.modelValid, result.modelValid);
}

// Up to 512 statistics are accepted. A larger count, including values that would read as negative
// in a signed 32-bit int, resets the whole result to its defaults rather than just dropping the
// statistics.
TEST (LearnResultText, StatisticCountAboveTheLimitGivesTheDefaultResult)
{
    auto result = korvath::test::makeTestLearnResult();
    result.noteStats.resize (512);
    EXPECT_EQ (learnResultFromText (learnResultToText (result)).noteStats.size(), 512u);

    for (const auto count : { 513u, 0xffffffffu, 0x80000000u })
    {
        auto bytes = codecBytes (learnResultToText (result));
        // Only the count field at byte 29 changes; the records stay as they were.
        codecPutUint32 (bytes, 29, count);
        const auto decoded = learnResultFromText (codecText (bytes));
        EXPECT_TRUE (decoded.noteStats.empty()) << count;
        EXPECT_EQ (decoded.analyzedSeconds, 0.0) << count;
        EXPECT_EQ (decoded.referenceLevel, 0.0f) << count;
    }
}

// With the envelope and loudness cleared, the loudness count sits right after the statistics and
// the zero byte, at 34 + 1369. Patching it to 600 empties the loudness list. The model figures are
// still read from the bytes just after the count, so the decoder skips over no values it rejected.
TEST (LearnResultText, LoudnessCountAboveTheLimitReadsTheModelFiguresRightAfterIt)
{
    auto result = korvath::test::makeTestLearnResult();
    result.envelope = {};
    result.noteLoudnessSone.clear();
    auto bytes = codecBytes (learnResultToText (result));
    const auto countOffset = 34 + 37 * statisticBytes;
    codecPutUint32 (bytes, countOffset, 600);

    const auto decoded = learnResultFromText (codecText (bytes));
    EXPECT_TRUE (decoded.noteLoudnessSone.empty());
    EXPECT_EQ (decoded.noteStats.size(), 37u);
    EXPECT_EQ (decoded.modelMeanDeviationPhon, 1.5f);
    EXPECT_EQ (decoded.modelMaxDeviationPhon, 4.25f);
    EXPECT_EQ (decoded.modelMaxDeviationNote, 33);
    EXPECT_TRUE (decoded.modelValid);
}

// Cutting the payload after the last record keeps the statistics, leaves everything after them at
// defaults or zero, and the result is still usable.
TEST (LearnResultText, TextCutShortAfterTheStatisticsKeepsThemAndZeroesTheRest)
{
    const auto result = korvath::test::makeTestLearnResult();
    auto bytes = codecBytes (learnResultToText (result));
    bytes.resize (33 + 37 * statisticBytes);

    const auto decoded = learnResultFromText (codecText (bytes));
    ASSERT_EQ (decoded.noteStats.size(), 37u);
    EXPECT_EQ (decoded.noteStats[20].medianLevelDb, result.noteStats[20].medianLevelDb);
    EXPECT_FALSE (decoded.envelope.valid);
    EXPECT_TRUE (decoded.noteLoudnessSone.empty());
    EXPECT_EQ (decoded.modelMeanDeviationPhon, 0.0f);
    EXPECT_EQ (decoded.modelMaxDeviationNote, 0);
    EXPECT_FALSE (decoded.modelValid);
    EXPECT_TRUE (decoded.isUsable());

    // Cut inside a statistic record: the partial record reads zeros from the cut on.
    bytes.resize (33 + 3 * statisticBytes + 5);
    // The count still reads 37, and later records such as 36 are zero too, not the -120 dB
    // defaults.
    const auto cut = learnResultFromText (codecText (bytes));
    ASSERT_EQ (cut.noteStats.size(), 37u);
    EXPECT_EQ (cut.noteStats[3].secondsObserved, 0.0);
    EXPECT_EQ (cut.noteStats[36].medianLevelDb, 0.0f);
}

// Non-finite values come back as defaults: 0 for seconds, reference level, loudness and model
// deviation, and -120 dB for level fields. Neighbouring statistics are untouched. The zeroed
// reference level is enough to make the result unusable.
TEST (LearnResultText, NonFiniteNumbersAndImpossibleNotesTakeTheirDefaults)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    auto result = korvath::test::makeTestLearnResult();
    result.analyzedSeconds = std::numeric_limits<double>::infinity();
    result.referenceLevel = nan;
    result.medianObservedLevelDb = -inf;
    result.noteStats[3].secondsObserved = std::numeric_limits<double>::quiet_NaN();
    result.noteStats[3].medianLevelDb = nan;
    result.noteStats[3].thirdHarmonicDb = inf;
    result.noteLoudnessSone[5] = nan;
    result.modelMaxDeviationPhon = inf;

    const auto decoded = learnResultFromText (learnResultToText (result));
    EXPECT_EQ (decoded.analyzedSeconds, 0.0);
    EXPECT_EQ (decoded.referenceLevel, 0.0f);
    EXPECT_FALSE (decoded.isUsable());
    EXPECT_EQ (decoded.medianObservedLevelDb, -120.0f);
    EXPECT_EQ (decoded.noteStats[3].secondsObserved, 0.0);
    EXPECT_EQ (decoded.noteStats[3].medianLevelDb, -120.0f);
    EXPECT_EQ (decoded.noteStats[3].thirdHarmonicDb, -120.0f);
    EXPECT_EQ (decoded.noteStats[4].medianLevelDb, result.noteStats[4].medianLevelDb);
    EXPECT_EQ (decoded.noteLoudnessSone[5], 0.0f);
    EXPECT_EQ (decoded.modelMaxDeviationPhon, 0.0f);

    // Notes outside 0 to 127 fall back: lowestNote to 12, and the observed and model notes to -1.
    // 0, 127 and -1 are kept as they are. The int extremes fall back like any other out-of-range
    // value.
    const struct { int lowest, observedLow, observedHigh, maxNote; int expectedLowest, expectedObservedLow; } notes[] {
        { 0, -1, 127, -1, 0, -1 },
        { -1, -2, 128, 200, 12, -1 },
        { std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 40, 33, 12, -1 },
    };
    for (const auto& n : notes)
    {
        auto withNotes = korvath::test::makeTestLearnResult();
        withNotes.lowestNote = n.lowest;
        withNotes.observedLowNote = n.observedLow;
        withNotes.observedHighNote = n.observedHigh;
        withNotes.modelMaxDeviationNote = n.maxNote;
        const auto back = learnResultFromText (learnResultToText (withNotes));
        EXPECT_EQ (back.lowestNote, n.expectedLowest);
        EXPECT_EQ (back.observedLowNote, n.expectedObservedLow);
        EXPECT_EQ (back.observedHighNote, n.observedHigh <= 127 ? n.observedHigh : -1);
        EXPECT_EQ (back.modelMaxDeviationNote, n.maxNote <= 127 ? n.maxNote : -1);
    }
}

TEST (LearnResultText, UndecodableTextAndForeignEnvelopeTextGiveDefaults)
{
    // Each of these inputs gives the default result, with no statistics and lowestNote 12.
    for (const auto* text : { "", "%%%%", "AQ", "AgAAAA==", "ÿÿÿÿ" })
    {
        const auto decoded = learnResultFromText (juce::String::fromUTF8 (text));
        EXPECT_TRUE (decoded.noteStats.empty()) << text;
        EXPECT_EQ (decoded.lowestNote, 12) << text;
    }

    // Bytes outside ASCII where the envelope text should be: the envelope is dropped, the rest kept.
    const auto result = korvath::test::makeTestLearnResult();
    auto bytes = codecBytes (learnResultToText (result));
    // Offset 10 lies inside the embedded envelope text, which begins at 33 + 1369 = 1402.
    bytes[33 + 37 * statisticBytes + 10] = 0xc3;
    const auto decoded = learnResultFromText (codecText (bytes));
    EXPECT_FALSE (decoded.envelope.valid);
    EXPECT_EQ (decoded.noteLoudnessSone, result.noteLoudnessSone);
    EXPECT_TRUE (decoded.modelValid);

    // An envelope text without its zero byte reads as empty and ends the data.
    bytes.resize (33 + 37 * statisticBytes + 100);
    // Keeping only 100 of the 564 envelope characters removes the zero byte and everything after
    // it.
    const auto unterminated = learnResultFromText (codecText (bytes));
    EXPECT_FALSE (unterminated.envelope.valid);
    EXPECT_TRUE (unterminated.noteLoudnessSone.empty());
}

// The cases fit byte = round((db + 3) / 6 * 255), with db held to ±3 and each note stored at 1 +
// note after the version byte 2. 0 dB gives 127.5, which rounds to 128 and decodes to 128 / 255 *
// 6 - 3 ≈ 0.0118 dB, so zero does not survive exactly. Note 0 stays at 0 dB, hence byte 1 is 128.
TEST (CorrectionCurveText, QuantisesToBytesForMinusThreeToPlusThreeDecibels)
{
    const struct { float db; int byte; float back; } cases[] {
        { 3.2f, 255, 3.0f }, { 3.0f, 255, 3.0f }, { -3.0f, 0, -3.0f }, { -7.0f, 0, -3.0f },
        { 0.0f, 128, 128.0f / 255.0f * 6.0f - 3.0f },
    };
    for (const auto& c : cases)
    {
        CorrectionCurve curve;
        curve.valid = true;
        curve.db[40] = c.db;
        const auto text = correctionCurveToText (curve);
        const auto bytes = codecBytes (text);
        ASSERT_EQ (bytes.size(), 129u);
        EXPECT_EQ (bytes[0], 2);
        EXPECT_EQ (bytes[41], c.byte) << c.db;
        EXPECT_EQ (bytes[1], 128);

        const auto decoded = correctionCurveFromText (text);
        EXPECT_TRUE (decoded.valid);
        EXPECT_FLOAT_EQ (decoded.db[40], c.back) << c.db;
    }
    EXPECT_NEAR (128.0f / 255.0f * 6.0f - 3.0f, 0.0118f, 0.0001f);
}

// An invalid curve encodes to empty text. On decode, version 1, a payload under 129 bytes or a
// lone version byte gives an invalid all-zero curve, while one trailing extra byte is accepted.
TEST (CorrectionCurveText, InvalidCurvesAndForeignPayloads)
{
    EXPECT_TRUE (correctionCurveToText (CorrectionCurve {}).isEmpty());

    const auto good = codecBytes (correctionCurveToText (korvath::test::makeTestCorrectionCurve()));
    auto versionOne = good;
    versionOne[0] = 1;
    const std::vector<std::uint8_t> shortPayload (good.begin(), good.begin() + 128);
    auto longPayload = good;
    longPayload.push_back (7);

    const struct { const char* name; juce::String text; bool valid; } cases[] {
        { "empty", {}, false },
        { "undecodable", "not base64!", false },
        { "first byte 1", codecText (versionOne), false },
        { "128 bytes", codecText (shortPayload), false },
        { "one version byte", codecText ({ 2 }), false },
        { "130 bytes", codecText (longPayload), true },
    };
    for (const auto& c : cases)
    {
        const auto decoded = correctionCurveFromText (c.text);
        EXPECT_EQ (decoded.valid, c.valid) << c.name;
        if (! c.valid)
        {
            for (auto db : decoded.db)
                ASSERT_EQ (db, 0.0f) << c.name;
        }
    }
}

// Values beyond ±3 dB, the span the one-byte encoding can carry, are held to that span, and NaN
// and infinities become 0. In-range values and the valid flag pass through unchanged.
TEST (CorrectionCurveText, LimitKeepsValuesTheStateCanHold)
{
    CorrectionCurve curve;
    curve.valid = true;
    curve.db[0] = 3.2f;
    curve.db[1] = -12.0f;
    curve.db[2] = std::numeric_limits<float>::quiet_NaN();
    curve.db[3] = -std::numeric_limits<float>::infinity();
    curve.db[4] = 1.25f;

    const auto limited = limitCorrectionCurve (curve);
    EXPECT_TRUE (limited.valid);
    EXPECT_EQ (limited.db[0], 3.0f);
    EXPECT_EQ (limited.db[1], -3.0f);
    EXPECT_EQ (limited.db[2], 0.0f);
    EXPECT_EQ (limited.db[3], 0.0f);
    EXPECT_EQ (limited.db[4], 1.25f);
}
