/*
 * Drives the monitor page against a real processor, then reads back its controls, views and
 * painted pixels. Audio is either played through processBlock or pushed as captures and events
 * straight into the processor's monitor service, and the page's tick is called as its timer would.
 * MonitorPanelTestAccess reaches the page's private members, BassPerformance and the shared signal
 * helpers supply audio, and StripPixels turns strip geometry into pixel rows and columns of a
 * snapshot. The fixture's play runs processBlock, the service's timerCallback and tick in a fixed
 * order. Settings live in the processor's parameter state, so they carry across pages opened from
 * one fixture.
 */
#include "editor/frame/KorvathAudioProcessorEditor.h"
#include "editor/monitor/MonitorControls.h"
#include "editor/monitor/MonitorPanel.h"
#include "editor/look/Colours.h"
#include "editor/monitor/NoteEvaluation.h"
#include "editor/monitor/WaveformStripMaths.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/unit/BassLineSignals.h"
#include "tests/unit/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace korvath::ui
{
/** The page's controls and copies, as the tests read and press them. */
struct MonitorPanelTestAccess
{
    // Held by reference, so an access must not outlive the page it was made for.
    MonitorPanel& page;

    juce::ComboBox& octaveNamingBox() { return page.octaveNamingBox; }
    juce::ComboBox& profileBox() { return page.profileBox; }
    juce::ComboBox& levelModeBox() { return page.levelModeBox; }
    juce::ComboBox& historyBox() { return page.historyBox; }
    juce::ComboBox& playbackLevelBox() { return page.playbackLevelBox; }
    juce::ComboBox& uiScaleBox() { return page.uiScaleBox; }
    juce::TextButton& postButton() { return page.postButton; }
    juce::TextButton& holdButton() { return page.holdButton; }
    juce::TextButton& contrastButton() { return page.contrastButton; }
    juce::TextButton& resetButton() { return page.resetButton; }
    juce::Label& currentNoteLabel() { return page.currentNoteLabel; }
    juce::Label& summaryLabel() { return page.summaryLabel; }
    juce::Label& historyLabel() { return page.historyLabel; }
    SpectrumView& spectrumView() { return page.spectrumView; }
    NoteMapView& noteMapView() { return page.noteMapView; }
    NoteWaveformStrip& waveformStrip() { return page.waveformStrip; }
    // The page's own latest output capture, which can differ from what the strip shows while the
    // strip is held.
    const monitor::NoteWaveformSnapshot& outputSnapshot() { return page.outputSnapshot; }
};
} // namespace korvath::ui

using namespace korvath::ui;

namespace
{
constexpr double sampleRate = 48000.0;
// Every third block of 512 samples at 48 kHz is 1536 samples, or 32 ms, so ticking every third
// block comes close to the page's 30 Hz.
constexpr int blockSize = 512;

/** A bass line of a few notes from 41 Hz to 110 Hz with two harmonics, each note 1.2 s with a short gap. */
class BassPerformance
{
public:
    // The MIDI notes, played in this order; the map tests index their cells as note - 12.
    static constexpr int notes[] { 28, 33, 36, 40, 45 };

    float next()
    {
        // Each note lasts 57600 samples. Past the last note the index stays on that note instead
        // of running off the array.
        const auto noteLength = (int) (1.2 * sampleRate);
        const auto index = std::min (position / noteLength, (int) std::size (notes) - 1);
        const auto inNote = position - index * noteLength;
        ++position;

        const auto hz = (double) noteFrequency (notes[index]);
        // The phase runs on across notes, so a note change never makes the waveform jump.
        phase += juce::MathConstants<double>::twoPi * hz / sampleRate;
        const auto t = inNote / sampleRate;
        // The last 2400 samples (50 ms) of each note are silent.
        const auto gap = inNote > noteLength - (int) (0.05 * sampleRate);
        // A 5 ms linear attack (t * 200 reaches 1 at t = 0.005 s) is multiplied by a decay from
        // 1.0 towards 0.6; after 1.15 s the decay stands near 0.64.
        const auto envelope = gap ? 0.0 : std::min (1.0, t * 200.0) * (0.6 + 0.4 * std::exp (-t * 2.0));
        // The three harmonics' weights sum to 1.5, so the peak stays below 0.4 * 1.5 = 0.6.
        return (float) (0.4 * envelope * (std::sin (phase) + 0.35 * std::sin (2.0 * phase) + 0.15 * std::sin (3.0 * phase)));
    }

    // 57600 * 5 = 288000 samples, six seconds.
    int totalSamples() const { return (int) (1.2 * sampleRate) * (int) std::size (notes); }

private:
    int position = 0;
    double phase = 0.0;
};

/** Where the page paints the waveform strip: each cell's columns clear of its frame and truncation
    bar, its centre line and the first and last pixel rows that an outline reaches at full scale. */
struct StripPixels
{
    explicit StripPixels (const NoteWaveformStrip& strip) : bounds (strip.getBounds()) {}

    // The strip's header is trimmed off; the cells and their centre line lie below it.
    juce::Rectangle<int> cellArea() const { return bounds.withTrimmedTop (strip::headerHeight); }
    int midY() const { return strip::centreY (cellArea()); }
    // topRow and bottomRow are the outermost pixel rows that a full-scale outline reaches.
    // bottomRow subtracts 1 because the rounded lower edge is exclusive.
    int topRow() const { return juce::roundToInt ((float) midY() - strip::halfHeight (cellArea())); }
    int bottomRow() const { return juce::roundToInt ((float) midY() + strip::halfHeight (cellArea())) - 1; }

    juce::Range<int> columns (int cell) const
    {
        const auto cells = strip::cellGeometry (bounds.getWidth());
        const auto left = juce::roundToInt (cells.x (cell, (float) bounds.getX()));
        // Three pixels are trimmed from the left and four from the right of the rounded cell; the
        // end of the range is exclusive, as for any juce::Range.
        return { left + 3, left + juce::roundToInt (cells.width) - 4 };
    }

    /** Pixels of a cell's rows [top, bottom) that are not its empty well. */
    int inkIn (const juce::Image& image, int cell, int top, int bottom) const
    {
        const auto x = columns (cell);
        const juce::Rectangle<int> rows (x.getStart(), top, x.getLength(), bottom - top);
        // Pixels within a tolerance of 6 of the well colour count as empty and the rest as ink, so
        // a blank cell gives 0.
        return rows.getWidth() * rows.getHeight() - korvath::test::countPixels (image, rows, colours::well, 6);
    }

    /** A cell's columns whose outline reaches the top or the bottom row: it is clipped there. */
    int clippedColumns (const juce::Image& image, int cell) const
    {
        auto count = 0;
        const auto x = columns (cell);
        // Only the two extreme rows are sampled, so an outline that stops one pixel short of
        // either is not counted.
        for (auto column = x.getStart(); column < x.getEnd(); ++column)
            if (! korvath::test::sameColour (image.getPixelAt (column, topRow()), colours::well, 6)
                || ! korvath::test::sameColour (image.getPixelAt (column, bottomRow()), colours::well, 6))
                ++count;
        return count;
    }

    juce::Rectangle<int> bounds;
};

/** The frequency of the loudest bin between 20 Hz and 1 kHz. */
float peakHz (const std::vector<float>& levelsDb, float binHz)
{
    auto best = 0;
    // The search starts at the bin just below 20 Hz and ends at 1 kHz. With 48000 / 8192 ≈ 5.86 Hz
    // bins, that is bins 3 to 170.
    for (int k = (int) (20.0f / binHz); k < (int) levelsDb.size() && (float) k * binHz <= 1000.0f; ++k)
        if (levelsDb[(size_t) k] > levelsDb[(size_t) best])
            best = k;
    // The result is a whole multiple of binHz, which is why the callers allow two bins of error.
    return (float) best * binHz;
}
} // namespace

struct MonitorPageFixture : ::testing::Test
{
    MonitorPageFixture()
    {
        // Two inputs and two outputs at 48 kHz with 512-sample blocks, prepared so that blocks of
        // that size can be processed straight away.
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    std::unique_ptr<MonitorPanel> openPage()
    {
        auto page = std::make_unique<MonitorPanel> (processor);
        page->setSize (900, 612);
        return page;
    }

    void setParameter (const juce::String& id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        // Values are given in the parameter's own units and converted to 0..1 before the host is
        // notified; for example, 61 Hz is passed as 61.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Reads the current value in plain units, with no message dispatch needed.
    float parameter (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }

    // Returns a void var when the property was never written, which the fresh-state test relies
    // on.
    juce::var setting (const char* key) { return processor.parameters.state.getProperty (key); }

    /** A note onset with a block of a square wave of the given level in both waveform captures. */
    void captureNote (int note, float level, int samples = 3000)
    {
        std::vector<float> block ((size_t) samples, level);
        // Odd samples are negated, so the block alternates +level and -level on every sample.
        for (size_t i = 1; i < block.size(); i += 2)
            block[i] = -level;
        // Both captures get the same block and note; a negative note passes -1 instead of 0 as the
        // third argument.
        processor.monitor.inputCapture.push (block.data(), samples, note >= 0 ? 0 : -1, note);
        processor.monitor.outputCapture.push (block.data(), samples, note >= 0 ? 0 : -1, note);
    }

    // Writes the newest event's level directly; the silence tests use it to cross the page's floor
    // in either direction.
    void setNewestEventLevel (float fullDb) { processor.monitor.latestEvent.fullDb = fullDb; }

    /** Plays a mono signal through the processor in stereo blocks, with the monitor service's 20 Hz
        timer and the page's 30 Hz tick about as often as in real time. */
    void play (MonitorPanel& page, const std::vector<float>& signal)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // Only whole blocks are played; a tail shorter than 512 samples is dropped.
        for (size_t done = 0, block = 0; done + blockSize <= signal.size(); done += blockSize, ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, signal.data() + done, blockSize);
            processor.processBlock (buffer, midi);
            // timerCallback runs before tick, so each tick follows a fresh service update.
            if (block % 3 == 2)
            {
                processor.monitor.timerCallback();
                page.tick (true);
            }
        }
    }

    // One processor per test. Its parameter state and monitor history persist across every page
    // opened within that test.
    KorvathAudioProcessor processor;
};

TEST_F (MonitorPageFixture, FreshStateShowsTheDefaults)
{
    auto page = openPage();
    MonitorPanelTestAccess access { *page };

    EXPECT_EQ (access.octaveNamingBox().getText(), "60 = C4");
    EXPECT_TRUE (access.postButton().getToggleState());
    EXPECT_EQ (access.levelModeBox().getText(), "Loudness: sone");
    EXPECT_TRUE (access.noteMapView().isLoudnessMode());
    EXPECT_EQ (access.contrastButton().getButtonText(), juce::String::fromUTF8 ("\xc3\x97" "1"));
    EXPECT_EQ (access.historyBox().getText(), "History 5 min");
    EXPECT_EQ (access.playbackLevelBox().getText(), "Club 105 dB");
    EXPECT_FALSE (access.holdButton().getToggleState());
    // No profile item is selected until a showing tick synchronises the selector.
    EXPECT_EQ (access.profileBox().getSelectedId(), 0);

    // The level mode is stored once by its asynchronous notification; nothing else is written.
    EXPECT_TRUE (setting ("uiLevelMode").isVoid());
    korvath::test::dispatchPendingMessages();
    EXPECT_EQ ((int) setting ("uiLevelMode"), 1);
    EXPECT_TRUE (setting ("uiOctaveOffset").isVoid());
    EXPECT_TRUE (setting ("uiMonitorPost").isVoid());
    EXPECT_TRUE (setting ("uiStripContrast").isVoid());

    // The first tick while showing selects the preset that the default parameters match.
    page->tick (true);
    EXPECT_EQ (access.profileBox().getText(), "Club / PA");
    EXPECT_EQ (access.currentNoteLabel().getText(), "Current: -");
    EXPECT_EQ (access.summaryLabel().getText(), "");
    // No events have been analysed yet, so the history readout shows 0:00 against the 5:00
    // maximum.
    EXPECT_EQ (access.historyLabel().getText(), "History: 0:00 analyzed  (max 5:00, auto-expires)");
    EXPECT_FALSE (access.noteMapView().hasHistory());
}

TEST_F (MonitorPageFixture, StoredSettingsOutOfRangeStillSelectValidItems)
{
    struct Case { juce::var octave, post, levelMode, contrast; float historySeconds, spl;
                  const char* octaveText; bool postOn; const char* levelText; int contrastShown; const char* historyText; const char* splText; };
    // Each row stores all four settings plus the history length and playback level, then opens a
    // new page. Offsets 5 and -4 clamp to +1 and -1, text offsets read as 0, and post is on for
    // any non-zero number. Level modes 0 and 9 clamp to 1 and 2, contrasts 7 and -2 to 3 and 1,
    // and history and level values pick the nearest item.
    const Case cases[] = {
        { 5, 0, 0, 7, 180.0f, 90.0f, "60 = C5", false, "Loudness: sone", 3, "History 5 min", "Earbuds 85 dB" },
        { -4, 7, 9, -2, 600.0f, 100.0f, "60 = C3", true, "Level: dB", 1, "History 5 min", "Club 105 dB" },
        { "x", "", 2, 2, 3600.0f, 130.0f, "60 = C4", false, "Level: dB", 2, "History 15 min", "PA 115 dB" },
        { 1, 1, 1, 3, 5.0f, 60.0f, "60 = C5", true, "Loudness: sone", 3, "History 1 min", "Earbuds 85 dB" },
    };

    for (const auto& c : cases)
    {
        // The rows share one processor, so each row overwrites every property the page reads
        // rather than relying on defaults.
        auto& state = processor.parameters.state;
        state.setProperty ("uiOctaveOffset", c.octave, nullptr);
        state.setProperty ("uiMonitorPost", c.post, nullptr);
        state.setProperty ("uiLevelMode", c.levelMode, nullptr);
        state.setProperty ("uiStripContrast", c.contrast, nullptr);
        processor.setHistorySeconds (c.historySeconds);
        processor.setAssumedSplAt0Dbfs (c.spl);

        auto page = openPage();
        MonitorPanelTestAccess access { *page };
        SCOPED_TRACE (c.octaveText);
        EXPECT_EQ (access.octaveNamingBox().getText(), c.octaveText);
        EXPECT_EQ (access.postButton().getToggleState(), c.postOn);
        EXPECT_EQ (access.levelModeBox().getText(), c.levelText);
        EXPECT_EQ (access.noteMapView().isLoudnessMode(), juce::String (c.levelText).startsWith ("Loudness"));
        EXPECT_EQ (access.contrastButton().getButtonText(), juce::String::fromUTF8 ("\xc3\x97") + juce::String (c.contrastShown));
        EXPECT_EQ (access.waveformStrip().getContrast(), (float) c.contrastShown);
        EXPECT_EQ (access.historyBox().getText(), c.historyText);
        EXPECT_EQ (access.playbackLevelBox().getText(), c.splText);
        // Whatever was stored, the note map's offset stays within -1..1.
        EXPECT_GE (access.noteMapView().getOctaveOffset(), -1);
        EXPECT_LE (access.noteMapView().getOctaveOffset(), 1);
    }
}

TEST_F (MonitorPageFixture, PresetsSetTheProfileAndMovingAwayShowsCustom)
{
    auto page = openPage();
    MonitorPanelTestAccess access { *page };

    // Item 3 sets all three profile parameters synchronously, before any tick.
    access.profileBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (parameter ("monitor.profileLowHz"), 60.0f);
    EXPECT_EQ (parameter ("monitor.profileRolloff"), 24.0f);
    EXPECT_EQ (parameter ("monitor.profileSubUpperHz"), 100.0f);
    page->tick (true);
    EXPECT_EQ (access.profileBox().getText(), "Small speaker");
    EXPECT_EQ (access.spectrumView().profile.lowHz, 60.0f);

    setParameter ("monitor.profileLowHz", 61.0f);
    // 61 Hz matches no preset, so the next showing tick switches the selector to Custom.
    page->tick (true);
    EXPECT_EQ (access.profileBox().getText(), "Custom");

    // Choosing Custom changes nothing.
    access.profileBox().setSelectedId (customProfileId, juce::sendNotificationSync);
    EXPECT_EQ (parameter ("monitor.profileLowHz"), 61.0f);

    setParameter ("monitor.profileLowHz", 60.0f);
    page->tick (true);
    EXPECT_EQ (access.profileBox().getText(), "Small speaker");

    // While hidden the selector is not synchronised.
    setParameter ("monitor.profileRolloff", 12.0f);
    // tick (false) stands for a hidden page; the selector keeps its old text even though the
    // rolloff changed.
    page->tick (false);
    EXPECT_EQ (access.profileBox().getText(), "Small speaker");
}

TEST_F (MonitorPageFixture, ContrastSelectorsAndUiScaleHooks)
{
    struct Case { int stored; int next; };
    // Stored 7 is used as 3 and so steps to 1; stored 0 is used as 1 and steps to 2.
    for (const auto& c : { Case { 1, 2 }, Case { 2, 3 }, Case { 3, 1 }, Case { 7, 1 }, Case { 0, 2 } })
    {
        processor.parameters.state.setProperty ("uiStripContrast", c.stored, nullptr);
        auto page = openPage();
        MonitorPanelTestAccess access { *page };
        // onClick is called directly, so the handler runs without any mouse event.
        access.contrastButton().onClick();
        EXPECT_EQ ((int) setting ("uiStripContrast"), c.next) << c.stored;
        EXPECT_EQ (access.contrastButton().getButtonText(), juce::String::fromUTF8 ("\xc3\x97") + juce::String (c.next));
        EXPECT_EQ (access.waveformStrip().getContrast(), (float) c.next);
    }

    auto page = openPage();
    MonitorPanelTestAccess access { *page };
    int chosen = 0;
    page->onUiScaleChanged = [&chosen] (int percent) { chosen = percent; };

    // With a 150% maximum, items 1 to 3 stay enabled and item 4 is disabled.
    page->setMaxUiScale (150);
    for (int id = 1; id <= 4; ++id)
        EXPECT_EQ (access.uiScaleBox().isItemEnabled (id), id < 4) << id;

    page->setUiScaleSelection (125);
    EXPECT_EQ (access.uiScaleBox().getText(), "UI 125%");
    // 175 is above the maximum, so the selection stays at 125%. Neither call to
    // setUiScaleSelection reaches onUiScaleChanged.
    page->setUiScaleSelection (175);
    EXPECT_EQ (access.uiScaleBox().getText(), "UI 125%");
    EXPECT_EQ (chosen, 0);

    // Selecting item 3 with notification reports 150 to the callback.
    access.uiScaleBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (chosen, 150);

    // The history and playback-level selectors set the processor's preferences.
    access.historyBox().setSelectedId (3, juce::sendNotificationSync);
    // Item 3 means 900 s, and the value reaches the monitor history's settings at once.
    EXPECT_EQ (processor.getHistorySeconds(), 900.0f);
    EXPECT_EQ (processor.monitor.history.settings.windowSeconds, 900.0f);
    access.playbackLevelBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (processor.getAssumedSplAt0Dbfs(), 85.0f);
    EXPECT_EQ (processor.monitor.history.settings.assumedSplAt0Dbfs, 85.0f);
}

TEST_F (MonitorPageFixture, HoldAndSilenceFreezeTheInputOutlinesButNeverPairAnotherNotesOutput)
{
    auto page = openPage();
    MonitorPanelTestAccess access { *page };
    const auto& strip = access.waveformStrip();
    // Slot 7 is the strip's newest cell; the later three-note tests find their notes in cells 5, 6
    // and 7.
    const auto newestInput = [&strip] { return strip.getInputSnapshot().slots[7].note; };

    // -20 dB is above the silence floor, so ticks keep fetching the captures.
    setNewestEventLevel (-20.0f);
    captureNote (40, 0.3f);
    page->tick (true);
    EXPECT_EQ (newestInput(), 40);
    EXPECT_FALSE (strip.isHeld());

    // HOLD: the input stays while the output moves on; the output drawn over the input stays on its note.
    access.holdButton().setToggleState (true, juce::sendNotificationSync);
    captureNote (43, 0.3f);
    page->tick (true);
    EXPECT_TRUE (strip.isHeld());
    EXPECT_EQ (newestInput(), 40);
    // The page's fetched output moves on to 43, while the strip keeps the output that pairs with
    // the held input 40.
    EXPECT_EQ (access.outputSnapshot().slots[7].note, 43);
    EXPECT_EQ (strip.getOutputSnapshot().slots[7].note, 40);
    // Only one note was captured before HOLD, so the cell before the newest has no output.
    EXPECT_EQ (strip.getOutputSnapshot().slots[6].note, -1);

    access.holdButton().setToggleState (false, juce::sendNotificationSync);
    page->tick (true);
    EXPECT_FALSE (strip.isHeld());
    // Releasing HOLD takes effect on the next tick, which catches up to the newest capture.
    EXPECT_EQ (newestInput(), 43);
    EXPECT_EQ (strip.getOutputSnapshot().slots[7].note, 43);

    // 24 ticks at or below the floor still follow the capture; the 25th freezes the outlines.
    setNewestEventLevel (-72.0f);
    for (int i = 0; i < 24; ++i)
        page->tick (true);
    EXPECT_FALSE (strip.isHeld());
    captureNote (45, 0.3f);
    // Note 45 is captured while the outlines are frozen, so it only shows once they resume.
    page->tick (true);
    EXPECT_TRUE (strip.isHeld());
    EXPECT_EQ (newestInput(), 43);

    // The first loud event resumes them.
    setNewestEventLevel (-30.0f);
    page->tick (true);
    EXPECT_FALSE (strip.isHeld());
    EXPECT_EQ (newestInput(), 45);
}

TEST_F (MonitorPageFixture, PostOffEmptiesTheOutputCurveAndHiddenTicksOnlyDrain)
{
    auto page = openPage();
    MonitorPanelTestAccess access { *page };

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // A sine of 0.5 at 0.01 radians per sample, about 76 Hz at 48 kHz, in both channels.
    const auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.5f * (float) std::sin (0.01 * (b * blockSize + i)));
            processor.processBlock (buffer, midi);
        }
    };

    // Hidden: the queues are emptied, the views and readouts stay as they were.
    play (8);
    // A hidden tick still drains the processor's queues, so nothing piles up while the page is off
    // screen.
    page->tick (false);
    std::vector<float> scratch (64);
    EXPECT_EQ (processor.readMonitorSamples (scratch.data(), 64), 0);
    EXPECT_EQ (processor.analysisChain.readMonitorInput (scratch.data(), 64), 0);
    EXPECT_TRUE (access.spectrumView().inputDb.empty());
    // The label is empty rather than "Current: -" because no showing tick has run yet.
    EXPECT_EQ (access.currentNoteLabel().getText(), "");

    play (8);
    page->tick (true);
    // 4096 bins spaced 48000 / 8192 ≈ 5.86 Hz apart.
    EXPECT_EQ (access.spectrumView().inputDb.size(), 4096u);
    EXPECT_FLOAT_EQ (access.spectrumView().inputBinHz, 48000.0f / 8192.0f);
    EXPECT_EQ (access.spectrumView().outputDb.size(), 4096u);
    EXPECT_TRUE (access.waveformStrip().isShowingOutput());

    access.postButton().setToggleState (false, juce::sendNotificationSync);
    // The post setting is stored as 0 at once, with no message dispatch.
    EXPECT_EQ ((int) setting ("uiMonitorPost"), 0);
    play (2);
    page->tick (true);
    EXPECT_TRUE (access.spectrumView().outputDb.empty());
    // With post off, the output spectrum is emptied and its bin width is reset to 0.
    EXPECT_EQ (access.spectrumView().outputBinHz, 0.0f);
    EXPECT_FALSE (access.waveformStrip().isShowingOutput());
}

TEST_F (MonitorPageFixture, HoverAndResetFollowTheHistory)
{
    // Six accepted events of E1 make it observed; one more note stays briefly heard.
    auto& history = processor.monitor.history;
    korvath::dsp::AnalysisEvent e;
    e.pitchValid = true;
    e.confidence = 0.9f;
    e.fullDb = e.lowBandDb = e.midBandDb = e.highBandDb = -24.0f;
    e.fundamentalDb = -26.0f;
    e.secondHarmonicDb = e.thirdHarmonicDb = -40.0f;
    // The first eight events are note 28 and the last four note 31, 85 ms apart, so the whole
    // history spans under a second.
    for (int i = 0; i < 12; ++i)
    {
        e.midiNote = i < 8 ? 28 : 31;
        e.frequencyHz = noteFrequency (e.midiNote);
        e.timeSeconds = 0.085 * i;
        history.push (e);
    }
    processor.monitor.latestEvent = e;

    auto page = openPage();
    MonitorPanelTestAccess access { *page };
    page->tick (true);
    // Cells start at MIDI 12, so note 28 is cell 16. Four events of note 31 are too few to mark it
    // observed.
    EXPECT_TRUE (access.noteMapView().getCells()[28 - 12].observed);
    EXPECT_FALSE (access.noteMapView().getCells()[31 - 12].observed);
    // The current readout follows the newest event, note 31, even though the map has not observed
    // that note.
    EXPECT_TRUE (access.currentNoteLabel().getText().startsWith ("Current: G1  |  MIDI 31  |  49.0 Hz  |  90%"));
    EXPECT_TRUE (access.summaryLabel().getText().startsWith ("G1 (49.0 Hz)"));
    // 0.935 s of events still shows as 0:00.
    EXPECT_EQ (access.historyLabel().getText(), "History: 0:00 analyzed  (max 5:00, auto-expires)");

    // onHoverNoteChanged is called directly, as the map would call it on a mouse move.
    access.noteMapView().onHoverNoteChanged (28);
    EXPECT_TRUE (access.summaryLabel().getText().startsWith ("E1 (41.2 Hz)"));
    EXPECT_EQ (access.noteMapView().getHoveredNote(), 28);
    EXPECT_TRUE (access.noteMapView().getHoverText().contains (" sone"));

    // -1 clears the hover, and the summary falls back to the current note.
    access.noteMapView().onHoverNoteChanged (-1);
    EXPECT_TRUE (access.summaryLabel().getText().startsWith ("G1 (49.0 Hz)"));
    EXPECT_TRUE (access.noteMapView().getHoverText().isEmpty());

    // Reset shows the empty map at once; the captures read empty until the next processed block.
    captureNote (28, 0.3f);
    // A note is captured just before the reset, yet the next tick finds no active slot.
    access.resetButton().onClick();
    EXPECT_FALSE (access.noteMapView().hasHistory());
    page->tick (true);
    for (const auto& slot : access.waveformStrip().getInputSnapshot().slots)
        EXPECT_FALSE (slot.active);
}

TEST_F (MonitorPageFixture, ValuesThatAreNotFiniteNeverReachATextOrAPath)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // Accepted events whose band and harmonic levels are not finite, a newest event without numbers,
    // and outlines of samples that are not finite.
    korvath::dsp::AnalysisEvent e;
    e.pitchValid = true;
    e.midiNote = 33;
    e.confidence = 0.9f;
    e.fullDb = -20.0f;
    e.fundamentalDb = -21.0f;
    e.lowBandDb = nan;
    e.midBandDb = inf;
    e.secondHarmonicDb = nan;
    e.thirdHarmonicDb = -inf;
    for (int i = 0; i < 10; ++i)
    {
        e.timeSeconds = 0.085 * i;
        processor.monitor.history.push (e);
    }
    // Only the newest event has the NaN frequency and infinite confidence; the copies in the
    // history were pushed before these were set.
    e.frequencyHz = nan;
    e.confidence = inf;
    processor.monitor.latestEvent = e;
    std::vector<float> samples (3000, nan);
    samples[7] = inf;
    processor.monitor.inputCapture.push (samples.data(), (int) samples.size(), 0, 33);
    processor.monitor.outputCapture.push (samples.data(), (int) samples.size(), 0, 33);

    auto page = openPage();
    MonitorPanelTestAccess access { *page };
    page->tick (true);
    access.noteMapView().onHoverNoteChanged (33);
    // Switching to dB and then painting a snapshot runs the dB readouts and the drawing code on
    // the same data.
    access.levelModeBox().setSelectedId (2, juce::sendNotificationSync);
    page->createComponentSnapshot (page->getLocalBounds());

    for (const auto& text : { access.currentNoteLabel().getText(), access.summaryLabel().getText(),
                              access.noteMapView().getHoverText(), access.historyLabel().getText() })
    {
        // A case-insensitive search catches "nan", "NaN", "inf" and "-inf" in any of the texts.
        EXPECT_FALSE (text.containsIgnoreCase ("nan")) << text;
        EXPECT_FALSE (text.containsIgnoreCase ("inf")) << text;
    }
    for (const auto& cell : access.noteMapView().getCells())
        for (const auto v : { cell.sourceLevel, cell.reproduceLevel, cell.medianDb, cell.p10Db, cell.p90Db, cell.medianSone, cell.p90Sone })
            EXPECT_TRUE (std::isfinite (v));
    for (const auto v : access.waveformStrip().getLoudness())
        EXPECT_TRUE (std::isfinite (v));
}

TEST_F (MonitorPageFixture, PlayedBassLineShowsUpInMapReadoutsAndSpectra)
{
    auto page = openPage();
    MonitorPanelTestAccess access { *page };

    BassPerformance performance;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // 288000 samples give 562 whole blocks; the last 256 samples are never played.
    for (int done = 0, block = 0; done + blockSize <= performance.totalSamples(); done += blockSize, ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto v = performance.next();
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        processor.processBlock (buffer, midi);

        // The monitor service runs at 20 Hz and the page at 30 Hz: about every 1536 samples here.
        if (block % 3 == 2)
        {
            processor.monitor.timerCallback();
            page->tick (true);
        }
    }

    const auto& cells = access.noteMapView().getCells();
    // 37 cells starting at MIDI 12, so the last cell is MIDI 48.
    ASSERT_EQ (cells.size(), 37u);
    for (const auto note : BassPerformance::notes)
        EXPECT_TRUE (cells[(size_t) (note - 12)].observed) << note;
    // Cell 0 is MIDI 12, far below anything played.
    EXPECT_FALSE (cells[0].observed);
    EXPECT_TRUE (access.noteMapView().hasHistory());

    const auto current = access.currentNoteLabel().getText();
    // The last note played is 45, so the current readout ends on A2.
    EXPECT_TRUE (current.startsWith ("Current: A2  |  MIDI 45  |  ")) << current;
    const auto shownHz = current.fromFirstOccurrenceOf ("MIDI 45  |  ", false, false).getFloatValue();
    // The frequency text in the readout is parsed back and must lie within 1 Hz of 110.
    EXPECT_NEAR (shownHz, 110.0f, 1.0f) << current;

    const auto& spectrum = access.spectrumView();
    // Both spectra must peak within two bins of 110 Hz, the last note's fundamental.
    EXPECT_NEAR (peakHz (spectrum.inputDb, spectrum.inputBinHz), 110.0f, 2.0f * spectrum.inputBinHz);
    ASSERT_FALSE (spectrum.outputDb.empty());
    EXPECT_NEAR (peakHz (spectrum.outputDb, spectrum.outputBinHz), 110.0f, 2.0f * spectrum.outputBinHz);

    // The strip's cells hold notes of the bass line.
    const auto played = [] (int note)
    {
        return std::find (std::begin (BassPerformance::notes), std::end (BassPerformance::notes), note) != std::end (BassPerformance::notes);
    };
    // Inactive slots are skipped; active ones may hold only notes of the bass line.
    for (const auto& slot : access.waveformStrip().getInputSnapshot().slots)
        EXPECT_TRUE (! slot.active || played (slot.note)) << slot.note;
}

TEST_F (MonitorPageFixture, ReopenedEditorKeepsTheMonitorSettings)
{
    {
        // The first editor changes every monitor setting, HOLD included, and is then destroyed.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto& page = dynamic_cast<KorvathAudioProcessorEditor&> (*editor).monitorPanel;
        MonitorPanelTestAccess access { page };
        access.octaveNamingBox().setSelectedId (1, juce::sendNotificationSync);
        access.postButton().setToggleState (false, juce::sendNotificationSync);
        access.levelModeBox().setSelectedId (2, juce::sendNotificationSync);
        access.contrastButton().onClick();
        access.holdButton().setToggleState (true, juce::sendNotificationSync);
        // Pending messages are dispatched so that asynchronous stores land before the editor goes.
        korvath::test::dispatchPendingMessages();
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto& page = dynamic_cast<KorvathAudioProcessorEditor&> (*editor).monitorPanel;
    MonitorPanelTestAccess access { page };
    korvath::test::dispatchPendingMessages();
    // Octave item 1 is offset -1, shown as C3; the contrast click stepped the default 1 up to 2.
    EXPECT_EQ (access.octaveNamingBox().getText(), "60 = C3");
    EXPECT_EQ (access.noteMapView().getOctaveOffset(), -1);
    EXPECT_FALSE (access.postButton().getToggleState());
    EXPECT_EQ (access.levelModeBox().getText(), "Level: dB");
    EXPECT_FALSE (access.noteMapView().isLoudnessMode());
    EXPECT_EQ (access.contrastButton().getButtonText(), juce::String::fromUTF8 ("\xc3\x97" "2"));
    // HOLD is not restored along with the other settings.
    EXPECT_FALSE (access.holdButton().getToggleState());
}

TEST_F (MonitorPageFixture, StripOutlinesFitTheirCellsOnABassLineAndASteadyNote)
{
    // The session median is a band level; the samples of a note peak 9 to 16 dB above it. On the
    // shared scale each cell shows its whole outline: at most its loudest transients reach the edge.
    constexpr int loudestTransientPoints = 4; // 12.5 ms of a 400 ms cell
    struct Case { const char* name; std::vector<float> signal; };
    const Case cases[] = {
        { "bass line", korvath::test::makeBassLine (sampleRate, 30.0) },
        { "steady E2", korvath::test::makeSteadyNote (40, sampleRate, 12.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clearing the history keeps the first signal's levels out of the second signal's session
        // scale.
        processor.monitor.history.clear();
        auto page = openPage();
        MonitorPanelTestAccess access { *page };
        play (*page, c.signal);

        const auto& strip = access.waveformStrip();
        const auto scale = strip.getScale();
        EXPECT_TRUE (scale.drawBaseline);
        const auto image = page->createComponentSnapshot (page->getLocalBounds());
        korvath::test::saveSnapshot (image, juce::String ("strip-") + c.name);
        const StripPixels pixels (strip);

        const auto& input = strip.getInputSnapshot();
        auto cells = 0;
        for (int i = 0; i < strip::numCells; ++i)
        {
            const auto& slot = input.slots[(size_t) i];
            if (! slot.active)
                continue;
            ++cells;
            auto clippedPoints = 0;
            auto tallest = 0.0f;
            // Only as many points as readablePoints gives for this slot are measured.
            for (int j = 0; j < strip::readablePoints (slot, input.numPoints); ++j)
            {
                const auto reach = std::max (std::abs (strip::deflection (slot.maxValues[(size_t) j], scale.fullScale, 1.0f)),
                                             std::abs (strip::deflection (slot.minValues[(size_t) j], scale.fullScale, 1.0f)));
                // A deflection of 1 or more reaches the cell edge at this scale.
                clippedPoints += reach >= 1.0f ? 1 : 0;
                tallest = std::max (tallest, reach);
            }
            EXPECT_LE (clippedPoints, loudestTransientPoints) << "cell " << i;
            EXPECT_LE (pixels.clippedColumns (image, i), loudestTransientPoints) << "cell " << i;
            EXPECT_GT (tallest, 0.15f) << "cell " << i; // still drawn large enough to read
        }
        // At least six cells must hold notes for the limits above to cover a real spread of notes.
        EXPECT_GE (cells, 6);
    }
}

TEST_F (MonitorPageFixture, ResetDuringAPauseEmptiesTheStrip)
{
    // Paused by silence or by HOLD, no tick fetches the captures: the reset itself empties the strip.
    for (const bool pauseWithHold : { false, true })
    {
        SCOPED_TRACE (pauseWithHold ? "HOLD" : "silence");
        auto page = openPage();
        MonitorPanelTestAccess access { *page };
        const auto& strip = access.waveformStrip();

        setNewestEventLevel (-20.0f);
        // Three notes fill the three newest cells while the level is above the floor.
        for (const auto note : { 28, 31, 33 })
        {
            captureNote (note, 0.3f);
            page->tick (true);
        }
        if (pauseWithHold)
            access.holdButton().setToggleState (true, juce::sendNotificationSync);
        setNewestEventLevel (-90.0f);
        // 30 silent ticks at -90 dB is more than the 25 needed to freeze, so the strip ends up
        // held either way.
        for (int i = 0; i < 30; ++i)
            page->tick (true);
        ASSERT_TRUE (strip.isHeld());
        const StripPixels pixels (strip);
        // The rows run from topRow down to 6 pixels above the centre line, which leaves the centre
        // line out so that only outline is counted. More than 50 pixels proves the newest cell was
        // drawn before the reset.
        EXPECT_GT (pixels.inkIn (page->createComponentSnapshot (page->getLocalBounds()), 7, pixels.topRow(), pixels.midY() - 6), 50);

        access.resetButton().onClick();
        // Reset, then a tick: for both kinds of pause, every slot must be inactive and no cell may
        // keep ink.
        page->tick (true);
        const auto image = page->createComponentSnapshot (page->getLocalBounds());
        for (int i = 0; i < strip::numCells; ++i)
        {
            EXPECT_FALSE (strip.getInputSnapshot().slots[(size_t) i].active) << i;
            EXPECT_EQ (pixels.inkIn (image, i, pixels.topRow(), pixels.midY() - 6), 0) << i;
        }

        access.holdButton().setToggleState (false, juce::sendNotificationSync);
    }
}

TEST_F (MonitorPageFixture, HeldCellsKeepShowingTheOutputOfTheirOwnNotes)
{
    auto page = openPage();
    MonitorPanelTestAccess access { *page };
    const auto& strip = access.waveformStrip();
    ASSERT_TRUE (access.postButton().getToggleState());

    setNewestEventLevel (-20.0f);
    // Notes 28, 31 and 33 land in cells 5, 6 and 7.
    for (const auto note : { 28, 31, 33 })
    {
        captureNote (note, 0.3f);
        page->tick (true);
    }
    access.holdButton().setToggleState (true, juce::sendNotificationSync);

    // Nine later notes, some a tick apart and some between two ticks, push the held notes out of
    // the output ring.
    for (int i = 0; i < 9; ++i)
    {
        // Shorter, quieter blocks of notes 36 to 44. No tick follows i = 1, 4 or 7, so three times
        // two notes arrive between ticks.
        captureNote (36 + i, 0.2f, 1500);
        if (i % 3 != 1)
            page->tick (true);
    }
    page->tick (true);

    const auto image = page->createComponentSnapshot (page->getLocalBounds());
    const StripPixels pixels (strip);
    for (const auto& [cell, note] : { std::pair { 5, 28 }, std::pair { 6, 31 }, std::pair { 7, 33 } })
    {
        EXPECT_EQ (strip.getInputSnapshot().slots[(size_t) cell].note, note);
        EXPECT_EQ (strip.getOutputSnapshot().slots[(size_t) cell].note, note);
        const auto x = pixels.columns (cell);
        const juce::Rectangle<int> plot (x.getStart(), pixels.topRow(), x.getLength(), pixels.bottomRow() - pixels.topRow());
        // Pixels near the text colour inside each held cell's plot are counted as its drawn
        // output; more than 100 must remain.
        EXPECT_GT (korvath::test::countPixels (image, plot, colours::text, 8), 100) << "cell " << cell;
    }
}
