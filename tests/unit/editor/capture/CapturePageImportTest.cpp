#include "editor/capture/MeasurementDialogs.h"
#include "editor/capture/MeasurementFile.h"
#include "editor/capture/PresenceRebuildPanel.h"
#include "editor/look/KorvathLookAndFeel.h"
#include "engine/learn/LearnedDataCodecs.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/unit/StateTestSupport.h"
#include "tests/unit/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

// What the page shows for the files the import dialog hands it, through the functions the dialog's
// callback calls.
using korvath::learn::CaptureState;

namespace
{
const juce::String importFailed = "Import failed - not a valid .kvmeas file.";

korvath::learn::CaptureSegment toneSegment (size_t count)
{
    std::vector<float> samples (count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = 0.4f * std::sin (0.02f * (float) i);
    korvath::learn::CaptureSegment segment;
    segment.append (samples.data(), (int) samples.size(), 512);
    return segment;
}
} // namespace

class CapturePageImportTest : public ::testing::Test
{
protected:
    CapturePageImportTest()
    {
        processor.prepareToPlay (48000.0, 512);
        processor.learn.stopTimer();
        page = std::make_unique<korvath::ui::PresenceRebuildPanel> (processor);
        page->setLookAndFeel (&lookAndFeel);
        page->setSize (900, 340);
    }

    ~CapturePageImportTest() override { page->setLookAndFeel (nullptr); }

    /** A measurement file as the writer makes it, at the given rate, with one segment or none. */
    juce::File writeMeasurement (const juce::String& name, double sampleRate, bool withSegment = true)
    {
        const auto file = folder.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk());
        std::vector<korvath::learn::CaptureSegment> segments;
        if (withSegment)
            segments.push_back (toneSegment (4800));
        EXPECT_TRUE (korvath::ui::writeMeasurement (out, sampleRate, korvath::learn::learnResultToText (korvath::test::makeTestLearnResult()),
                                                    segments));
        return file;
    }

    /** A capture of two segments, paused, that a refused import must leave as it is. */
    void fillCapture()
    {
        processor.learn.segments = { toneSegment (2000), toneSegment (3000) };
        processor.learn.state = CaptureState::Paused;
    }

    void expectCaptureKept()
    {
        EXPECT_EQ (processor.learn.state, CaptureState::Paused);
        ASSERT_EQ (processor.learn.segments.size(), 2u);
        EXPECT_EQ (processor.learn.segments[1].samples.size(), 3000u);
    }

    /** A tick after any result message has run out. */
    void endHeldMessage() { page->refresh (juce::Time::getMillisecondCounter() + korvath::ui::resultMessageHoldMs); }

    const korvath::test::TemporaryFolder folder { "korvath-import" };
    KorvathAudioProcessor processor;
    korvath::ui::KorvathLookAndFeel lookAndFeel;
    std::unique_ptr<korvath::ui::PresenceRebuildPanel> page;
};

TEST_F (CapturePageImportTest, EveryOutcomeReplacesTheMessage)
{
    const auto bad = folder.getChildFile ("bad.kvmeas");
    ASSERT_TRUE (bad.replaceWithText ("KVMEAS"));
    const auto capture = writeMeasurement ("capture.kvmeas", 48000.0);
    const auto resultOnly = writeMeasurement ("result.kvmeas", 48000.0, false);
    const auto exported = folder.getChildFile ("exported.kvmeas");
    auto& p = *page;

    // Each step comes well inside the time a result message is held.
    const struct
    {
        const char* step;
        std::function<void()> act;
        std::function<bool (const juce::String&)> shows;
    } steps[] {
        { "a failed import", [&] { korvath::ui::importMeasurementFile (p, bad); }, [] (auto& text) { return text == importFailed; } },
        { "an import of a capture", [&] { korvath::ui::importMeasurementFile (p, capture); },
          [] (auto& text) { return ! text.startsWith ("Import failed"); } },
        { "another failure", [&] { korvath::ui::importMeasurementFile (p, bad); }, [] (auto& text) { return text == importFailed; } },
        { "an export", [&] { korvath::ui::writeMeasurementFile (p, exported); },
          [&] (auto& text) { return text == "Exported: " + exported.getFullPathName(); } },
        { "a third failure", [&] { korvath::ui::importMeasurementFile (p, bad); }, [] (auto& text) { return text == importFailed; } },
        // A result without segments leaves the capture idle: the page's own idle hint.
        { "an import of a result alone", [&] { korvath::ui::importMeasurementFile (p, resultOnly); },
          [] (auto& text) { return text.startsWith ("Record the sections you want to analyze"); } },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.step);
        s.act();
        EXPECT_TRUE (s.shows (p.messageLabel.getText())) << p.messageLabel.getText();
        // The next tick keeps what the step showed.
        p.refresh (juce::Time::getMillisecondCounter());
        EXPECT_TRUE (s.shows (p.messageLabel.getText())) << p.messageLabel.getText();
    }
    EXPECT_TRUE (processor.learn.hasAnalysis);
    EXPECT_EQ (processor.learn.state, CaptureState::Idle);
}

#if ! JUCE_WINDOWS
TEST_F (CapturePageImportTest, AnythingButARegularFileIsRefusedAtOnce)
{
    const auto pipe = folder.getChildFile ("pipe.kvmeas");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto valid = writeMeasurement ("valid.kvmeas", 48000.0);
    const auto link = folder.getChildFile ("link.kvmeas");
    ASSERT_TRUE (valid.createSymbolicLink (link, false));

    // Should the import wait on the pipe for a writer, this thread ends the wait after a span far
    // beyond what refusing a file takes, so that the test fails instead of hanging.
    std::atomic<bool> importDone { false }, pipeReleased { false };
    std::thread watchdog ([&]
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! importDone && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        if (importDone)
            return;
        pipeReleased = true;
        const auto writer = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close (writer);
    });

    fillCapture();
    korvath::ui::importMeasurementFile (*page, pipe);
    importDone = true;
    watchdog.join();
    EXPECT_FALSE (pipeReleased.load()) << "the import waited on the pipe";
    EXPECT_EQ (page->messageLabel.getText(), importFailed);
    expectCaptureKept();

    // A folder and a device the same way; a link to a regular file is that file.
    for (const auto& refused : { folder.get(), juce::File ("/dev/null"), juce::File ("/dev/zero") })
    {
        SCOPED_TRACE (refused.getFullPathName());
        endHeldMessage();
        korvath::ui::importMeasurementFile (*page, refused);
        EXPECT_EQ (page->messageLabel.getText(), importFailed);
        expectCaptureKept();
    }
    korvath::ui::importMeasurementFile (*page, link);
    EXPECT_EQ (processor.learn.state, CaptureState::Analyzed);
    EXPECT_EQ (processor.learn.segments.size(), 1u);
}
#endif

TEST_F (CapturePageImportTest, RatesTheEngineDoesNotRunAtAreRefused)
{
    const struct { double rate; bool accepted; } rates[] {
        { 1.0e12, false }, { 192001.0, false }, { 7999.0, false }, { 0.0, false }, { -48000.0, false },
        { std::numeric_limits<double>::quiet_NaN(), false }, { std::numeric_limits<double>::infinity(), false },
        { 8000.0, true }, { 44100.0, true }, { 192000.0, true },
    };
    for (const auto& r : rates)
    {
        SCOPED_TRACE (r.rate);
        fillCapture();
        endHeldMessage();
        korvath::ui::importMeasurementFile (*page, writeMeasurement ("rate.kvmeas", r.rate));
        if (! r.accepted)
        {
            EXPECT_EQ (page->messageLabel.getText(), importFailed);
            expectCaptureKept();
            continue;
        }

        // The 4800 samples arrive at the engine's 48 kHz.
        EXPECT_NE (page->messageLabel.getText(), importFailed);
        EXPECT_EQ (processor.learn.state, CaptureState::Analyzed);
        ASSERT_EQ (processor.learn.segments.size(), 1u);
        EXPECT_EQ (processor.learn.segments[0].samples.size(), (size_t) std::floor (4800.0 * 48000.0 / r.rate));
    }

    // Nor does an engine running at such a rate write a file that could not be read back.
    using korvath::ui::MeasurementLimit;
    for (const auto rate : { 4000.0, 384000.0 })
        EXPECT_EQ (korvath::ui::checkMeasurementLimits (rate, {}), MeasurementLimit::badSampleRate) << rate;
}
