/*
 * Checks the plain records of the learning engine: CaptureSegment's sample store with its
 * per-bucket minimum and maximum, LearnResult's defaults and usability rule, the defaults of
 * LearnedEnvelope and CorrectionCurve, and LearnResult's copy and move behaviour.
 * CaptureSegment::append keeps every sample and closes a bucket each time bucketSize samples have
 * gathered. The unfinished rest is held in pendingMin, pendingMax and pendingCount across calls.
 */
#include "engine/records/LearnedData.h"

#include <gtest/gtest.h>

#include <numeric>
#include <type_traits>

using korvath::learn::CaptureSegment;
using korvath::learn::CorrectionCurve;
using korvath::learn::LearnedEnvelope;
using korvath::learn::LearnResult;

namespace
{
// Returns start, start + 1 and so on, so each bucket's minimum and maximum are its first and last
// samples and easy to predict.
std::vector<float> learnedDataRamp (int count, float start = 0.0f)
{
    std::vector<float> v ((size_t) count);
    std::iota (v.begin(), v.end(), start);
    return v;
}
} // namespace

// 1e9 and -1e9 are the starting minimum and maximum of an empty pending bucket, so any real sample
// replaces them.
TEST (LearnedDataTest, DefaultCaptureSegmentIsEmptyWithSentinels)
{
    CaptureSegment s;
    EXPECT_TRUE (s.samples.empty());
    EXPECT_TRUE (s.bucketMin.empty());
    EXPECT_TRUE (s.bucketMax.empty());
    EXPECT_EQ (s.pendingMin, 1.0e9f);
    EXPECT_EQ (s.pendingMax, -1.0e9f);
    EXPECT_EQ (s.pendingCount, 0);
}

// With bucket size 512, 1024 samples close two buckets and 1023 close one with 511 pending. Fewer
// than 512 close none.
TEST (LearnedDataTest, AppendBuildsBucketsAndKeepsPendingRemainder)
{
    struct Case { int count; size_t buckets; int pending; };
    for (auto c : { Case { 1024, 2, 0 }, Case { 1023, 1, 511 }, Case { 511, 0, 511 }, Case { 1, 0, 1 } })
    {
        SCOPED_TRACE (c.count);
        const auto data = learnedDataRamp (c.count);
        CaptureSegment s;
        s.append (data.data(), c.count, 512);
        EXPECT_EQ (s.samples, data);
        EXPECT_EQ (s.bucketMin.size(), c.buckets);
        EXPECT_EQ (s.bucketMax.size(), c.buckets);
        EXPECT_EQ (s.pendingCount, c.pending);
    }

    // For a ramp from -600, bucket 0 spans -600 to -89, and the pending part runs from data[512]
    // to data[1022].
    const auto data = learnedDataRamp (1023, -600.0f);
    CaptureSegment s;
    s.append (data.data(), 1023, 512);
    EXPECT_EQ (s.bucketMin[0], -600.0f);
    EXPECT_EQ (s.bucketMax[0], -600.0f + 511.0f);
    EXPECT_EQ (s.pendingMin, data[512]);
    EXPECT_EQ (s.pendingMax, data[1022]);
}

// Two calls of 300 samples must match one call of 600. The first bucket closes inside the second
// call, leaving 600 - 512 = 88 pending.
TEST (LearnedDataTest, PendingBucketCarriesAcrossAppends)
{
    const auto data = learnedDataRamp (600);
    CaptureSegment split, whole;
    split.append (data.data(), 300, 512);
    split.append (data.data() + 300, 300, 512);
    whole.append (data.data(), 600, 512);

    EXPECT_EQ (split.samples, whole.samples);
    EXPECT_EQ (split.bucketMin, whole.bucketMin);
    EXPECT_EQ (split.bucketMax, whole.bucketMax);
    EXPECT_EQ (split.pendingCount, 88);
    EXPECT_EQ (split.pendingMin, whole.pendingMin);
    EXPECT_EQ (split.pendingMax, whole.pendingMax);
    ASSERT_EQ (split.bucketMax.size(), 1u);
    EXPECT_EQ (split.bucketMax[0], 511.0f);
}

// A zero or negative count appends nothing. A zero or negative bucket size still stores the
// samples but never builds buckets or touches the pending state.
TEST (LearnedDataTest, NonPositiveCountOrBucketSizeIsSafe)
{
    const auto data = learnedDataRamp (700);
    CaptureSegment s;
    s.append (data.data(), 0, 512);
    s.append (data.data(), -5, 512);
    EXPECT_TRUE (s.samples.empty());
    EXPECT_EQ (s.pendingCount, 0);

    for (int bucketSize : { 0, -1, -512 })
    {
        CaptureSegment t;
        t.append (data.data(), 700, bucketSize);
        t.append (data.data(), 700, bucketSize);
        EXPECT_EQ (t.samples.size(), 1400u);
        EXPECT_TRUE (t.bucketMin.empty());
        EXPECT_TRUE (t.bucketMax.empty());
        EXPECT_EQ (t.pendingCount, 0);
        EXPECT_EQ (t.pendingMin, 1.0e9f);
    }
}

// A result becomes usable here only with statistics, a nonzero analyzedSeconds and a nonzero
// reference level together; each later step removes one of them.
TEST (LearnedDataTest, ValidityRule)
{
    LearnResult r;
    EXPECT_FALSE (r.isUsable());

    r.noteStats.resize (37);
    r.analyzedSeconds = 12.5;
    EXPECT_FALSE (r.isUsable());

    r.referenceLevel = 0.1f;
    EXPECT_TRUE (r.isUsable());

    r.analyzedSeconds = 0.0;
    EXPECT_FALSE (r.isUsable());

    r.analyzedSeconds = 12.5;
    r.noteStats.clear();
    EXPECT_FALSE (r.isUsable());
}

TEST (LearnedDataTest, DefaultResultAndEnvelope)
{
    LearnResult r;
    EXPECT_EQ (r.lowestNote, 12);
    EXPECT_EQ (r.observedLowNote, -1);
    EXPECT_EQ (r.observedHighNote, -1);
    EXPECT_EQ (r.medianObservedLevelDb, -120.0f);
    EXPECT_EQ (r.modelMaxDeviationNote, -1);
    EXPECT_FALSE (r.modelValid);
    EXPECT_TRUE (r.noteLoudnessSone.empty());

    const LearnedEnvelope e;
    EXPECT_FALSE (e.valid);
    for (const auto& c : e.curves)
    {
        EXPECT_EQ (c.lengthMs, 500.0f);
        EXPECT_EQ (c.attackMs, 0.0f);
        EXPECT_EQ (c.noteCount, 0);
        EXPECT_FALSE (c.valid);
        for (auto v : c.shape)
            EXPECT_EQ (v, 0.0f);
    }
    EXPECT_FALSE (r.envelope.valid);

    const CorrectionCurve cc;
    EXPECT_FALSE (cc.valid);
    for (auto v : cc.db)
        EXPECT_EQ (v, 0.0f);

    // Both records are trivially copyable, so they can be copied byte for byte.
    static_assert (std::is_trivially_copyable_v<LearnedEnvelope>);
    static_assert (std::is_trivially_copyable_v<CorrectionCurve>);
}

// A copy shares no storage with its source, and self-assignment keeps the data. Moving leaves the
// source's statistics and loudness vectors empty, for construction and for assignment alike.
TEST (LearnedDataTest, CopyIsDeepAndMoveEmptiesSource)
{
    LearnResult a;
    a.noteStats.resize (37);
    a.noteLoudnessSone.assign (37, 1.0f);
    a.analyzedSeconds = 3.0;

    LearnResult b = a;
    b.noteStats[0].medianLevelDb = -10.0f;
    b.noteStats.pop_back();
    EXPECT_EQ (a.noteStats.size(), 37u);
    EXPECT_EQ (a.noteStats[0].medianLevelDb, -120.0f);

    LearnResult c;
    c = a;
    c = *&c;
    EXPECT_EQ (c.noteStats.size(), 37u);
    EXPECT_EQ (c.analyzedSeconds, 3.0);

    LearnResult d = std::move (a);
    EXPECT_EQ (d.noteStats.size(), 37u);
    EXPECT_EQ (d.noteLoudnessSone.size(), 37u);
    EXPECT_TRUE (a.noteStats.empty());
    EXPECT_TRUE (a.noteLoudnessSone.empty());

    LearnResult e;
    e = std::move (d);
    EXPECT_EQ (e.noteStats.size(), 37u);
    EXPECT_TRUE (d.noteStats.empty());
    EXPECT_TRUE (d.noteLoudnessSone.empty());
}
