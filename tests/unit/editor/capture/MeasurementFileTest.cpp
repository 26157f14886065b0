/*
 * Tests the .kvmeas measurement file: the writer and reader on bytes in memory, export and import
 * through a LearnCaptureService, safe replacement of an existing file on disk, the reader's limits
 * on malformed or oversized input, and sample-rate conversion. Files are built either by the real
 * writer (fileBytes) or by hand (headerBytes, appendUint32). The hand-built layout is the magic, a
 * version byte, the sample rate as a double, a zero-terminated result text and a segment count,
 * then a sample count and that many floats per segment. SparseStream lets the reader see huge
 * files without allocating them. ServiceSnapshot records a service's whole state, so a failed
 * import can be shown to change nothing.
 */
#include "editor/capture/MeasurementFile.h"
#include "editor/capture/MeasurementTransfer.h"
#include "engine/learn/LearnedDataCodecs.h"
#include "engine/learn/PerNoteAnalysis.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/unit/StateTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

#if JUCE_LINUX
 #include <csignal>
 #include <sys/resource.h>
#endif

using korvath::learn::CaptureSegment;
using korvath::learn::CaptureState;
using korvath::learn::LearnCaptureService;
using korvath::learn::LearnResult;
using korvath::ui::ExportOutcome;
using korvath::ui::ImportOutcome;
using korvath::ui::MeasurementData;
namespace measurement = korvath::ui::measurement;

namespace
{
CaptureSegment segmentOf (std::vector<float> samples)
{
    CaptureSegment segment;
    segment.append (samples.data(), (int) samples.size(), 512);
    return segment;
}

// A sawtooth that starts at -0.1 and climbs by scale per sample, restarting every 2000 samples;
// with the default scale it peaks near 0.0999.
std::vector<float> rampOf (size_t count, float scale = 1.0e-4f)
{
    std::vector<float> samples (count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = scale * (float) (i % 2000) - 0.1f;
    return samples;
}

/** A file's bytes as the writer makes them. */
juce::MemoryBlock fileBytes (double sampleRate, const juce::String& text, const std::vector<CaptureSegment>& segments)
{
    juce::MemoryBlock block;
    {
        // The stream lives in its own scope so it has finished with the block before the block is
        // returned.
        juce::MemoryOutputStream out (block, false);
        EXPECT_TRUE (korvath::ui::writeMeasurement (out, sampleRate, text, segments));
    }
    return block;
}

/** A file's header bytes up to and including the segment count, written by hand. */
juce::MemoryBlock headerBytes (double sampleRate, const char* text, std::uint32_t segmentCount)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write ("KVMEAS", 6);
    out.writeByte (1);
    out.writeDouble (sampleRate);
    // The text is written with its terminating zero byte, which the reader looks for.
    out.write (text, std::strlen (text) + 1);
    // The count is written as a signed int, so 0xffffffff reaches the file as the bit pattern of
    // -1.
    out.writeInt ((int) segmentCount);
    return block;
}

void appendUint32 (juce::MemoryBlock& block, std::uint32_t value)
{
    // The second argument makes the stream append after the block's existing bytes instead of
    // overwriting them.
    juce::MemoryOutputStream out (block, true);
    out.writeInt ((int) value);
}

MeasurementData readBytes (const juce::MemoryBlock& block)
{
    // The stream reads the block in place, without copying it.
    juce::MemoryInputStream in (block, false);
    return korvath::ui::readMeasurement (in);
}

/** A large file without its memory: zeros of a declared length, with given bytes at given offsets. */
class SparseStream final : public juce::InputStream
{
public:
    // Only the length and the placed chunks are stored, so a declared size of hundreds of
    // megabytes costs almost no memory.
    explicit SparseStream (juce::int64 lengthToUse) : length (lengthToUse) {}

    void place (juce::int64 offset, const juce::MemoryBlock& bytes) { chunks.push_back ({ offset, bytes }); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override
    {
        // Positions outside [0, length] are clamped rather than refused.
        position = juce::jlimit ((juce::int64) 0, length, newPosition);
        return true;
    }

    // Fills the read range with zeros, then copies in any placed bytes that overlap it. A chunk at
    // offset 10 of 4 bytes, read at position 8 for 4 bytes, gives from 10 and to 12, so
    // bytes[2..3] take block[0..1].
    int read (void* destination, int maxBytes) override
    {
        const auto count = (int) std::min ((juce::int64) maxBytes, length - position);
        auto* bytes = static_cast<char*> (destination);
        std::fill (bytes, bytes + count, 0);
        for (const auto& [offset, block] : chunks)
        {
            const auto from = std::max (offset, position);
            const auto to = std::min (offset + (juce::int64) block.getSize(), position + count);
            for (auto p = from; p < to; ++p)
                bytes[p - position] = block[(size_t) (p - offset)];
        }
        position += count;
        return count;
    }

private:
    juce::int64 length;
    juce::int64 position = 0;
    std::vector<std::pair<juce::int64, juce::MemoryBlock>> chunks;
};

bool sameSegment (const CaptureSegment& a, const CaptureSegment& b)
{
    // Compares the samples and the bucket data, so an import must rebuild the buckets as appending
    // would.
    return a.samples == b.samples && a.bucketMin == b.bucketMin && a.bucketMax == b.bucketMax && a.pendingCount == b.pendingCount;
}

struct ServiceSnapshot
{
    // The analysis is kept as its text, since two results are compared through learnResultToText.
    explicit ServiceSnapshot (const LearnCaptureService& s)
        : segments (s.segments), state (s.state), analysisText (korvath::learn::learnResultToText (s.analysis)),
          hasAnalysis (s.hasAnalysis), limitReached (s.limitReached), autoAllowed (s.autoAllowed.load()), capturing (s.capturing.load()) {}

    bool operator== (const ServiceSnapshot& o) const
    {
        if (segments.size() != o.segments.size())
            return false;
        for (size_t i = 0; i < segments.size(); ++i)
            if (! sameSegment (segments[i], o.segments[i]))
                return false;
        return state == o.state && analysisText == o.analysisText && hasAnalysis == o.hasAnalysis
               && limitReached == o.limitReached && autoAllowed == o.autoAllowed && capturing == o.capturing;
    }

    std::vector<CaptureSegment> segments;
    CaptureState state;
    juce::String analysisText;
    bool hasAnalysis, limitReached, autoAllowed, capturing;
};

} // namespace

class MeasurementFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.isValid());
        service.prepare (48000.0);
        service.stopTimer();
    }

    /** An analysed two-segment capture, as Stop & Analyze leaves it. */
    void fillCapture()
    {
        // Two segments, of 3000 and 1200 samples, with different ramp slopes.
        service.segments = { segmentOf (rampOf (3000)), segmentOf (rampOf (1200, 2.0e-4f)) };
        service.analysis = korvath::test::makeTestLearnResult();
        service.hasAnalysis = true;
        service.state = CaptureState::Analyzed;
    }

    juce::File writeFile (const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        const auto file = folder.getChildFile (name);
        // replaceWithData creates or overwrites the named file in the temporary folder.
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    korvath::test::TemporaryFolder folder { "korvath-measurement" };
    LearnCaptureService service { 180.0f, 512 };
};

TEST_F (MeasurementFileTest, ExportAndImportRoundTripSegmentsAndResult)
{
    fillCapture();
    const auto target = folder.getChildFile ("take.kvmeas");
    ASSERT_EQ (korvath::ui::exportMeasurement (service, target), ExportOutcome::written);

    const auto data = korvath::ui::readMeasurementFile (target);
    ASSERT_TRUE (data.valid);
    EXPECT_EQ (data.sampleRate, 48000.0);
    ASSERT_EQ (data.segments.size(), 2u);
    EXPECT_EQ (data.segments[1].samples, service.segments[1].samples);
    EXPECT_EQ (korvath::learn::learnResultToText (data.result), korvath::learn::learnResultToText (service.analysis));

    LearnCaptureService fresh (180.0f, 512);
    fresh.prepare (48000.0);
    // Set before the import, to show that the import leaves the automatic result alone.
    fresh.autoResultValid = true;
    ASSERT_EQ (korvath::ui::importMeasurement (fresh, target), ImportOutcome::imported);
    ASSERT_EQ (fresh.segments.size(), 2u);
    EXPECT_TRUE (sameSegment (fresh.segments[0], service.segments[0])) << "samples copied, buckets rebuilt";
    EXPECT_TRUE (sameSegment (fresh.segments[1], service.segments[1]));
    EXPECT_EQ (korvath::learn::learnResultToText (fresh.analysis), korvath::learn::learnResultToText (service.analysis));
    EXPECT_TRUE (fresh.hasAnalysis);
    EXPECT_EQ (fresh.state, CaptureState::Analyzed);
    EXPECT_FALSE (fresh.autoAllowed.load());
    EXPECT_FALSE (fresh.limitReached);
    EXPECT_TRUE (fresh.autoResultValid) << "the automatic result is not the import's";

    // What the export wrote, the reader reads back into the same bytes.
    const auto again = folder.getChildFile ("again.kvmeas");
    ASSERT_EQ (korvath::ui::exportMeasurement (fresh, again), ExportOutcome::written);
    // Exporting the imported service gives byte-identical output, so nothing was lost or changed
    // on the way through.
    EXPECT_TRUE (again.hasIdenticalContentTo (target));
}

TEST_F (MeasurementFileTest, ExportWritesWhatTheServiceHoldsWhenTheDialogReturns)
{
    const auto autoText = korvath::learn::learnResultToText (korvath::test::makeTestLearnResult());
    service.autoResult = korvath::test::makeTestLearnResult();
    service.autoResultValid = true;

    // An automatic result without segments: no segment, the automatic result's text.
    const auto automatic = folder.getChildFile ("auto.kvmeas");
    // With an automatic result and no segments, the file carries the automatic text and zero
    // segments.
    ASSERT_EQ (korvath::ui::exportMeasurement (service, automatic), ExportOutcome::written);
    auto data = korvath::ui::readMeasurementFile (automatic);
    EXPECT_TRUE (data.valid);
    EXPECT_TRUE (data.segments.empty());
    EXPECT_EQ (korvath::learn::learnResultToText (data.result), autoText);

    // Segments of a paused capture without a manual analysis travel with the automatic result's text.
    service.segments = { segmentOf (rampOf (700)) };
    service.state = CaptureState::Paused;
    const auto paused = folder.getChildFile ("paused.kvmeas");
    ASSERT_EQ (korvath::ui::exportMeasurement (service, paused), ExportOutcome::written);
    data = korvath::ui::readMeasurementFile (paused);
    EXPECT_EQ (data.segments.size(), 1u);
    EXPECT_EQ (korvath::learn::learnResultToText (data.result), autoText);

    // Reset between the click and the callback: nothing is written, and the message says so.
    service.resetCapture();
    const auto none = folder.getChildFile ("none.kvmeas");
    EXPECT_EQ (korvath::ui::exportMeasurement (service, none), ExportOutcome::nothingToWrite);
    EXPECT_FALSE (none.exists());
    EXPECT_EQ (korvath::ui::exportMessage (ExportOutcome::nothingToWrite, none), "Nothing to export - record or analyze a capture first.");
    EXPECT_EQ (korvath::ui::exportMessage (ExportOutcome::written, automatic), "Exported: " + automatic.getFullPathName());
    EXPECT_EQ (korvath::ui::exportMessage (ExportOutcome::failed, automatic), "Export failed - could not write the file.");
}

TEST_F (MeasurementFileTest, ExportRefusesWhatTheReaderWouldReject)
{
    fillCapture();
    // 65 empty segments: the count alone exceeds the limit, so no file is created.
    service.segments.resize (measurement::maxSegments + 1);
    const auto target = folder.getChildFile ("many.kvmeas");
    EXPECT_EQ (korvath::ui::exportMeasurement (service, target), ExportOutcome::tooManySegments);
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (korvath::ui::exportMessage (ExportOutcome::tooManySegments, target), "Export failed - a measurement file holds at most 64 segments.");

    service.segments.resize (measurement::maxSegments);
    EXPECT_EQ (korvath::ui::exportMeasurement (service, target), ExportOutcome::written);
    EXPECT_EQ (korvath::ui::readMeasurementFile (target).segments.size(), 64u);

    // 180 s at 192 kHz is the most a capture holds; one sample more cannot be written.
    using korvath::ui::MeasurementLimit;
    // maxSamples is 180 s × 192000 = 34,560,000. A split of 34,559,990 + 10 hits it exactly; 11 in
    // the second segment goes one over, showing the limit applies to the total.
    std::vector<CaptureSegment> full (2);
    full[0].samples.resize (measurement::maxSamples - 10);
    full[1].samples.resize (10);
    EXPECT_EQ (korvath::ui::checkMeasurementLimits (192000.0, full), MeasurementLimit::none);
    full[1].samples.resize (11);
    EXPECT_EQ (korvath::ui::checkMeasurementLimits (192000.0, full), MeasurementLimit::tooManySamples);
    // A rate of zero or NaN is refused before any sample is looked at.
    EXPECT_EQ (korvath::ui::checkMeasurementLimits (0.0, {}), MeasurementLimit::badSampleRate);
    EXPECT_EQ (korvath::ui::checkMeasurementLimits (NAN, {}), MeasurementLimit::badSampleRate);
}

TEST_F (MeasurementFileTest, SafeWriteReplacesATargetOnlyWithACompleteFile)
{
    fillCapture();
    const auto target = folder.getChildFile ("kept.kvmeas");
    ASSERT_TRUE (target.replaceWithText ("the user's earlier file"));

    // No folder to write into: nothing created anywhere.
    const auto missing = folder.getChildFile ("missing").getChildFile ("take.kvmeas");
    EXPECT_EQ (korvath::ui::exportMeasurement (service, missing), ExportOutcome::failed);
    // The missing parent folder is not created as a side effect of the failed write.
    EXPECT_FALSE (missing.getParentDirectory().exists());

   #if JUCE_LINUX
    // A disk that fills up half way: the write fails, the earlier file stays, no temporary is left.
    {
        // The file-size limit makes writes past 6000 bytes fail; the capture's 4200 floats alone
        // are 16,800 bytes. Ignoring SIGXFSZ turns the overrun into a failed write instead of
        // killing the process.
        rlimit previous {};
        ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
        const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit small = previous;
        small.rlim_cur = 6000;
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
        const auto outcome = korvath::ui::exportMeasurement (service, target);
        // The old limit and handler are restored at once, so the later exports in this test run
        // without the limit.
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);

        EXPECT_EQ (outcome, ExportOutcome::failed);
        EXPECT_EQ (target.loadFileAsString(), "the user's earlier file");
        // One file in the folder means the temporary copy of the failed write was removed.
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 1);
    }
   #endif

    ASSERT_EQ (korvath::ui::exportMeasurement (service, target), ExportOutcome::written);
    EXPECT_TRUE (korvath::ui::readMeasurementFile (target).valid);
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 1);

    // A folder in the target's place is not replaced.
    const auto asFolder = folder.getChildFile ("folder.kvmeas");
    ASSERT_TRUE (asFolder.createDirectory());
    // Export must not delete a directory that stands where the file would go.
    EXPECT_EQ (korvath::ui::exportMeasurement (service, asFolder), ExportOutcome::failed);
    EXPECT_TRUE (asFolder.isDirectory());
}

TEST (MeasurementFileReader, RejectsEveryMalformedHeader)
{
    const auto text = korvath::learn::learnResultToText (korvath::test::makeTestLearnResult());
    // Three segments, the middle one empty, so an empty segment is written and read too.
    const std::vector<CaptureSegment> segments { segmentOf (rampOf (5)), segmentOf ({}), segmentOf (rampOf (3)) };
    const auto good = fileBytes (44100.0, text, segments);
    ASSERT_TRUE (readBytes (good).valid);

    // A file cut short anywhere, at a field boundary or inside one, is not a file.
    for (size_t size = 0; size < good.getSize(); ++size)
    {
        juce::MemoryBlock cut (good.getData(), size);
        EXPECT_FALSE (readBytes (cut).valid) << size << " of " << good.getSize() << " bytes";
    }

    // Bytes after the last segment are ignored.
    auto longer = good;
    longer.append ("tail", 4);
    EXPECT_EQ (readBytes (longer).segments.size(), 3u);

    struct Case { const char* name; size_t offset; std::uint8_t value; };
    // Offsets 0 and 5 are the first and last bytes of the magic, and offset 6 is the version byte.
    for (const auto c : { Case { "magic", 0, 'k' }, Case { "magic end", 5, 'Z' }, Case { "version 0", 6, 0 }, Case { "version 2", 6, 2 } })
    {
        SCOPED_TRACE (c.name);
        auto bad = good;
        bad[c.offset] = (char) c.value;
        const auto data = readBytes (bad);
        EXPECT_FALSE (data.valid);
        // A rejected file still reports the default rate of 48000 and no segments.
        EXPECT_EQ (data.sampleRate, 48000.0);
        EXPECT_TRUE (data.segments.empty());
    }

    // The samples are converted from the file's rate, so it must be one.
    for (const auto rate : { 0.0, -44100.0, (double) NAN, (double) INFINITY })
        EXPECT_FALSE (readBytes (fileBytes (rate, text, segments)).valid) << rate;
}

TEST (MeasurementFileReader, SegmentCountsAndSampleCountsHaveLimits)
{
    struct Case { const char* name; std::uint32_t segments; bool valid; };
    // 0xffffffff is read as -1 from the signed field and must be refused, like 65.
    for (const auto c : { Case { "64 segments", 64, true }, Case { "65 segments", 65, false }, Case { "-1 segments", 0xffffffffu, false } })
    {
        SCOPED_TRACE (c.name);
        auto block = headerBytes (48000.0, "", c.segments);
        // Up to 70 empty segments follow, so the 65 case has enough bytes and fails on its count
        // alone.
        for (std::uint32_t i = 0; i < std::min<std::uint32_t> (c.segments, 70); ++i)
            appendUint32 (block, 0);
        const auto data = readBytes (block);
        EXPECT_EQ (data.valid, c.valid);
        EXPECT_EQ (data.segments.size(), c.valid ? c.segments : 0u);
    }

    // The first reader's limit, this reader's limit (180 s at 192 kHz), one more, and a total over it.
    struct Samples { const char* name; std::vector<std::uint32_t> counts; bool valid; };
    for (const auto& c : { Samples { "28,800,000", { 28'800'000 }, true },
                           Samples { "34,560,000", { measurement::maxSamples }, true },
                           Samples { "34,560,001", { measurement::maxSamples + 1 }, false },
                           Samples { "two halves and one", { 17'280'000, 17'280'001 }, false } })
    {
        SCOPED_TRACE (c.name);
        const auto header = headerBytes (192000.0, "", (std::uint32_t) c.counts.size());
        auto offset = (juce::int64) header.getSize();
        std::vector<std::pair<juce::int64, juce::MemoryBlock>> placed { { 0, header } };
        for (const auto count : c.counts)
        {
            juce::MemoryBlock bytes;
            appendUint32 (bytes, count);
            placed.push_back ({ offset, bytes });
            // The next count goes after the previous segment's count field and its 4 bytes per
            // sample.
            offset += 4 + 4 * (juce::int64) count;
        }

        // The stream's length ends exactly after the declared floats, so the file is long enough
        // for every count it claims.
        SparseStream file (offset);
        for (const auto& [at, bytes] : placed)
            file.place (at, bytes);
        const auto data = korvath::ui::readMeasurement (file);
        EXPECT_EQ (data.valid, c.valid);
        if (c.valid)
        {
            // The sample count is checked on the first segment only.
            EXPECT_EQ (data.segments[0].samples.size(), c.counts[0]);
        }
    }
}

TEST (MeasurementFileReader, ACraftedFileAllocatesOnlyWhatItsBytesJustify)
{
    // 28 bytes that claim 64 segments of 28,800,000 samples, and a short file claiming the limit.
    auto crafted = headerBytes (48000.0, "AAAA", 64);
    appendUint32 (crafted, 28'800'000);
    ASSERT_EQ (crafted.getSize(), 28u);

    auto claimsTheLimit = headerBytes (48000.0, "", 1);
    appendUint32 (claimsTheLimit, measurement::maxSamples);
    // Only 4096 bytes follow a claim of maxSamples floats.
    claimsTheLimit.append (std::vector<char> (4096).data(), 4096);

    // Counts of segments and samples that the file's length could hold but the limits refuse.
    auto tooMany = headerBytes (48000.0, "", 0xfffffff0u);

    for (const auto* block : { &crafted, &claimsTheLimit, &tooMany })
    {
        // Under 64 KiB allocated for each input means the reader does not reserve memory from the
        // counts the file claims.
        korvath::test::ScopedAllocationCounter counter;
        const auto data = readBytes (*block);
        EXPECT_FALSE (data.valid);
        EXPECT_LT (counter.bytes(), 64 * 1024);
    }
}

TEST (MeasurementFileReader, ResultTextIsBoundedAndCheckedAsUtf8)
{
    // Text that is not UTF-8 never reaches a string: the result is the default and the file is valid
    // for its segment; without a segment it is nothing.
    for (const auto* text : { "\xc3\x28", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff" })
    {
        auto block = headerBytes (48000.0, text, 1);
        // One segment of 2 samples, whose 8 bytes are all zero.
        appendUint32 (block, 2);
        block.append (std::vector<char> (8).data(), 8);
        const auto data = readBytes (block);
        EXPECT_TRUE (data.valid);
        EXPECT_EQ (data.result.noteStats.size(), 0u);
        // With the text undecodable and no segment, the file carries nothing and is refused.
        EXPECT_FALSE (readBytes (headerBytes (48000.0, text, 0)).valid);
    }

    // A text of the bound is read; one byte longer, or one that never ends, rejects the file.
    for (const auto length : { measurement::maxTextBytes, measurement::maxTextBytes + 1 })
    {
        const std::string text (length, 'A');
        auto block = headerBytes (48000.0, text.c_str(), 1);
        appendUint32 (block, 0);
        EXPECT_EQ (readBytes (block).valid, length == measurement::maxTextBytes) << length;
    }
    // A header followed by 200,000 'A' bytes that never reach a zero terminator.
    juce::MemoryBlock endless;
    {
        juce::MemoryOutputStream out (endless, false);
        out.write ("KVMEAS\x01", 7);
        out.writeDouble (48000.0);
        for (int i = 0; i < 200'000; ++i)
            out.writeByte ('A');
    }
    EXPECT_FALSE (readBytes (endless).valid);
}

TEST (MeasurementFileReader, SamplesReadFiniteAndLimited)
{
    auto block = headerBytes (48000.0, "", 1);
    appendUint32 (block, 4);
    juce::MemoryOutputStream out (block, true);
    for (const auto value : { 0.5f, (float) NAN, INFINITY, -3.0e38f })
        out.writeFloat (value);
    out.flush();

    const auto data = readBytes (block);
    ASSERT_TRUE (data.valid);
    // NaN and infinity read as 0, while -3.0e38 is clamped to -sampleLimit.
    EXPECT_EQ (data.segments[0].samples, (std::vector<float> { 0.5f, 0.0f, 0.0f, -measurement::sampleLimit }));
}

TEST_F (MeasurementFileTest, ImportOfEmptySegmentsAndAnUndecodableTextLeavesTheCaptureIdle)
{
    fillCapture();
    // A file whose only segment is empty and whose text cannot be decoded.
    const auto file = writeFile ("empty.kvmeas", fileBytes (48000.0, "not base64 !", { CaptureSegment {} }));

    ASSERT_EQ (korvath::ui::importMeasurement (service, file), ImportOutcome::imported);
    // The empty segment is dropped and the bad text gives no analysis, so the service is left idle
    // and automatic capture is allowed again.
    EXPECT_TRUE (service.segments.empty());
    EXPECT_FALSE (service.hasAnalysis);
    EXPECT_EQ (service.state, CaptureState::Idle);
    EXPECT_TRUE (service.autoAllowed.load());
    EXPECT_FALSE (service.capturing.load());
}

TEST_F (MeasurementFileTest, ImportReplacesAPausedCaptureAndFailedImportsChangeNothing)
{
    // Builds a paused capture of two segments, the first holding 900 ramp samples.
    service.startNewCapture();
    service.segments.back() = segmentOf (rampOf (900));
    service.pauseCapture();
    service.addSegment();
    service.pauseCapture();
    ASSERT_EQ (service.segments.size(), 2u);

    const auto unchanged = ServiceSnapshot (service);
    struct Case { const char* name; juce::MemoryBlock bytes; ImportOutcome outcome; };
    auto cut = fileBytes (48000.0, "", { segmentOf (rampOf (100)) });
    // The file loses its last byte, inside the final sample.
    cut.setSize (cut.getSize() - 1);
    for (const auto& c : { Case { "missing last byte", cut, ImportOutcome::notValid },
                           Case { "no segment, no result", fileBytes (48000.0, "", {}), ImportOutcome::notValid },
                           // 5,800,000 samples at 8 kHz become 34,800,000 at 48 kHz, more than a file holds.
                           Case { "too long at this rate", fileBytes (8000.0, "", { segmentOf (std::vector<float> (5'800'000)) }),
                                  ImportOutcome::tooLongAtThisRate } })
    {
        SCOPED_TRACE (c.name);
        const auto file = writeFile ("bad.kvmeas", c.bytes);
        EXPECT_EQ (korvath::ui::importMeasurement (service, file), c.outcome);
        // After every failed import, the snapshot equals the one taken before.
        EXPECT_TRUE (ServiceSnapshot (service) == unchanged);
    }
    EXPECT_EQ (korvath::ui::importMessage (ImportOutcome::notValid), "Import failed - not a valid .kvmeas file.");
    EXPECT_EQ (korvath::ui::importMessage (ImportOutcome::imported), "");

    // A recording is not thrown away by an import that arrives while it runs.
    const auto file = writeFile ("good.kvmeas", fileBytes (48000.0, korvath::learn::learnResultToText (korvath::test::makeTestLearnResult()),
                                                           { segmentOf (rampOf (600)) }));
    service.resumeCapture();
    const auto recording = ServiceSnapshot (service);
    // While recording, the import is refused with its own outcome and the recording is left as it
    // was.
    EXPECT_EQ (korvath::ui::importMeasurement (service, file), ImportOutcome::captureRecording);
    EXPECT_TRUE (ServiceSnapshot (service) == recording);
    service.pauseCapture();

    // Once paused, the same file replaces both segments and brings its analysis.
    ASSERT_EQ (korvath::ui::importMeasurement (service, file), ImportOutcome::imported);
    ASSERT_EQ (service.segments.size(), 1u);
    EXPECT_EQ (service.segments[0].samples, rampOf (600));
    EXPECT_EQ (service.state, CaptureState::Analyzed);
    EXPECT_TRUE (service.hasAnalysis);
}

TEST_F (MeasurementFileTest, ImportKeepsTheRecordedRateOfTheSamples)
{
    // A low A (55 Hz, MIDI 33) played for 8 s, recorded at 44.1 kHz; the engine runs at 48 kHz.
    constexpr double fileRate = 44100.0;
    // 8 s × 44100 = 352,800 samples; at 48 kHz they become 352,800 × 48000 / 44100 = 384,000.
    std::vector<float> tone ((size_t) (8.0 * fileRate));
    for (size_t i = 0; i < tone.size(); ++i)
    {
        const auto t = (double) i / fileRate;
        // The decay restarts every second, like a note struck once per second.
        const auto decay = std::exp (-2.0 * std::fmod (t, 1.0));
        tone[i] = (float) (0.4 * decay * (std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t)
                                          + 0.3 * std::sin (4.0 * juce::MathConstants<double>::pi * 55.0 * t)));
    }
    const auto file = writeFile ("44k.kvmeas", fileBytes (fileRate, "", { segmentOf (tone) }));

    ASSERT_EQ (korvath::ui::importMeasurement (service, file), ImportOutcome::imported);
    ASSERT_EQ (service.segments.size(), 1u);
    EXPECT_EQ (service.segments[0].samples.size(), (size_t) std::floor ((double) tone.size() * 48000.0 / fileRate));
    EXPECT_NEAR (service.getCapturedSeconds(), 8.0, 1.0e-4);

    // The note found is 33 alone, so the conversion kept the pitch; playing the 44.1 kHz samples
    // at 48 kHz unconverted would raise it.
    const auto result = korvath::learn::analyzeCapture (service.segments, service.sampleRate);
    ASSERT_TRUE (result.isUsable());
    EXPECT_EQ (result.observedLowNote, 33);
    EXPECT_EQ (result.observedHighNote, 33);
}

TEST (MeasurementSampleRate, ConversionKeepsPitchAndTimeAndRemovesWhatWouldAlias)
{
    const auto sine = [] (double frequency, double rate, size_t count)
    {
        std::vector<float> samples (count);
        for (size_t i = 0; i < count; ++i)
            samples[i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) i / rate);
        return samples;
    };

    const auto same = sine (110.0, 48000.0, 1000);
    // At equal rates the samples come back unchanged.
    EXPECT_EQ (korvath::ui::convertSampleRate (same, 48000.0, 48000.0), same);
    EXPECT_TRUE (korvath::ui::convertSampleRate ({}, 44100.0, 48000.0).empty());
    // One sample at 44.1 kHz stays one sample: floor(1 × 48000 / 44100) = 1.
    EXPECT_EQ (korvath::ui::convertSampleRate ({ 0.5f }, 44100.0, 48000.0).size(), 1u);

    struct Case { double from, to; };
    for (const auto c : { Case { 44100.0, 48000.0 }, Case { 48000.0, 44100.0 }, Case { 96000.0, 48000.0 }, Case { 8000.0, 192000.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.from << " to " << c.to);
        // One second of input at the source rate must give exactly c.to samples.
        const auto input = sine (110.0, c.from, (size_t) c.from);
        const auto output = korvath::ui::convertSampleRate (input, c.from, c.to);
        EXPECT_EQ (output.size(), (size_t) c.to);

        // The same tone on the new clock, in time with the input (past the low-pass's settling).
        const auto expected = sine (110.0, c.to, output.size());
        double worst = 0.0;
        // Skips the first quarter, where the filter settles, and the last 8 samples, then allows
        // 0.005 of error.
        for (size_t i = output.size() / 4; i < output.size() - 8; ++i)
            worst = std::max (worst, (double) std::abs (output[i] - expected[i]));
        EXPECT_LT (worst, 5.0e-3);
    }

    // 30 kHz at 96 kHz would fold to 18 kHz at 48 kHz; the low-pass takes it out.
    const auto high = korvath::ui::convertSampleRate (sine (30000.0, 96000.0, 96000), 96000.0, 48000.0);
    double peak = 0.0;
    for (size_t i = high.size() / 4; i < high.size() * 3 / 4; ++i)
        peak = std::max (peak, (double) std::abs (high[i]));
    EXPECT_LT (peak, 0.01);
}
