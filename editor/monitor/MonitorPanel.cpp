/*
 * Builds the monitor page's controls and views, keeps the page's own settings as properties of the
 * processor's state tree, and refreshes everything from tick. Each tick reads the processor's
 * monitor samples into the two analyzers. When the page is showing, it also updates the spectra,
 * profile box, note map, labels and waveform strip. updateHistory copies the history's statistics
 * into noteStatistics, and the later updates read that copy, so it has to run before them. The
 * output waveform ring passes through HeldOutputAlignment so that, while the input outlines are
 * frozen, each output outline stays on the input slot of its note.
 */
#include "editor/monitor/MonitorPanel.h"

#include "editor/look/CachedControl.h"
#include "editor/look/Colours.h"
#include "editor/look/Drawing.h"
#include "editor/look/FiniteValue.h"
#include "editor/look/Fonts.h"
#include "editor/monitor/MonitorControls.h"
#include "editor/monitor/MonitorLayout.h"
#include "editor/monitor/MonitorTexts.h"
#include "editor/monitor/NoteCells.h"
#include "engine/params/ParameterIds.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "engine/state/StateProperties.h"

#include <optional>

namespace korvath::ui
{
namespace
{
// Names of the page's own settings in the processor's state tree; each is read with a fallback
// when unset.
const juce::Identifier monitorPostKey { "uiMonitorPost" };
const juce::Identifier levelModeKey { "uiLevelMode" };
const juce::Identifier stripContrastKey { "uiStripContrast" };

// Samples per read, and the size of readBuffer that every read fills.
constexpr int readChunk = 8192;
constexpr int silentTicksBeforeFreeze = 24;

/** The value of the selected item of a box whose item ids 1, 2, ... follow the values' order; none for another id. */
template <typename Value, size_t n>
std::optional<Value> selectedValue (const juce::ComboBox& box, const std::array<Value, n>& values)
{
    // Item ids 1..n pick values 0..n-1; id 0, with nothing selected, gives -1 and so no value. For
    // example, id 3 of the playback level box gives 105.
    const auto index = box.getSelectedId() - 1;
    return index >= 0 && index < (int) n ? std::optional<Value> (values[(size_t) index]) : std::nullopt;
}

void setUpToggle (juce::TextButton& button, const juce::String& text, juce::Colour onFace, juce::Colour onText, juce::Colour offText)
{
    button.setButtonText (text);
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonOnColourId, onFace);
    button.setColour (juce::TextButton::textColourOnId, onText);
    button.setColour (juce::TextButton::textColourOffId, offText);
}

juce::String contrastButtonText (int contrast)
{
    return juce::String::fromUTF8 ("\xc3\x97") + juce::String (contrast);
}
} // namespace

MonitorPanel::MonitorPanel (KorvathAudioProcessor& processorToShow)
    : processor (processorToShow),
      readBuffer ((size_t) readChunk, 0.0f)
{
    setUpControls();
}

int MonitorPanel::getSetting (const juce::Identifier& key, int fallback) const
{
    return korvath::state::readInt (processor.parameters.state, key, fallback);
}

void MonitorPanel::storeSetting (const juce::Identifier& key, const juce::var& value)
{
    processor.parameters.state.setProperty (key, value, nullptr);
}

void MonitorPanel::setUpControls()
{
    currentNoteLabel.setFont (bodyFont (11.5f, 0.0f));
    currentNoteLabel.setColour (juce::Label::textColourId, colours::text);
    addAndMakeVisible (currentNoteLabel);

    // Ids 1, 2 and 3 stand for octave offsets -1, 0 and +1.
    octaveNamingBox.addItemList ({ "60 = C3", "60 = C4", "60 = C5" }, 1);
    octaveNamingBox.onChange = [this]
    {
        const auto id = octaveNamingBox.getSelectedId();
        // Id 0, with nothing selected, changes nothing.
        if (id < 1 || id > 3)
            return;
        octaveOffset = id - 2;
        noteMapView.setOctaveOffset (octaveOffset);
        storeOctaveOffset (processor.parameters.state, octaveOffset);
        updateCurrentNote();
        updateNoteSummary (processor.getPlaybackProfile());
    };
    // The stored offset is shown without a notification, so nothing is written back to the state
    // while the page is built.
    octaveNamingBox.setSelectedId (octaveNamingItemId (storedOctaveOffset (processor.parameters.state)), juce::dontSendNotification);
    octaveOffset = octaveNamingBox.getSelectedId() - 2;
    noteMapView.setOctaveOffset (octaveOffset);
    addAndMakeVisible (octaveNamingBox);

    for (auto [label, text] : { std::pair { &profileLabel, "Profile" }, std::pair { &lowLabel, "Low" },
                                std::pair { &slopeLabel, "Slope" }, std::pair { &subTopLabel, "Sub top" } })
    {
        label->setText (text, juce::dontSendNotification);
        label->setFont (bodyFont (9.5f, 0.0f));
        label->setColour (juce::Label::textColourId, colours::textDim);
        addAndMakeVisible (*label);
    }

    historyBox.addItemList ({ "History 1 min", "History 5 min", "History 15 min" }, 1);
    historyBox.onChange = [this]
    {
        // The processor changes only for a valid item; the summary is refreshed either way.
        if (const auto seconds = selectedValue (historyBox, historySecondsItems))
            processor.setHistorySeconds (*seconds);
        updateNoteSummary (processor.getPlaybackProfile());
    };
    addAndMakeVisible (historyBox);

    playbackLevelBox.addItemList ({ "Earbuds 85 dB", "Studio 95 dB", "Club 105 dB", "PA 115 dB" }, 1);
    playbackLevelBox.onChange = [this]
    {
        if (const auto splAt0Dbfs = selectedValue (playbackLevelBox, playbackLevelItems))
            processor.setAssumedSplAt0Dbfs (*splAt0Dbfs);
    };
    addAndMakeVisible (playbackLevelBox);

    // Item i + 1 shows uiScaleItems[i] percent; setUiScaleSelection and setMaxUiScale use the same
    // ids.
    for (size_t i = 0; i < uiScaleItems.size(); ++i)
        uiScaleBox.addItem ("UI " + juce::String (uiScaleItems[i]) + "%", (int) i + 1);
    uiScaleBox.onChange = [this]
    {
        // Nothing happens until the owner sets onUiScaleChanged.
        if (const auto percent = selectedValue (uiScaleBox, uiScaleItems); percent && onUiScaleChanged)
            onUiScaleChanged (*percent);
    };
    addAndMakeVisible (uiScaleBox);

    setUpToggle (postButton, "POST", colours::control, colours::text, colours::textFaint);
    // POST is on when the setting was never stored.
    postButton.setToggleState (getSetting (monitorPostKey, 1) != 0, juce::dontSendNotification);
    postButton.onClick = [this] { storeSetting (monitorPostKey, postButton.getToggleState() ? 1 : 0); };
    addAndMakeVisible (postButton);

    // The boxes start on the processor's values. A stored 100 s lies 40 from 60, 200 from 300 and
    // 800 from 900, so History 1 min is chosen; the start index wins only when no item is strictly
    // nearer.
    historyBox.setSelectedItemIndex (nearestItemIndex (historySecondsItems, 1, processor.getHistorySeconds()), juce::dontSendNotification);
    playbackLevelBox.setSelectedItemIndex (nearestItemIndex (playbackLevelItems, 2, processor.getAssumedSplAt0Dbfs()),
                                           juce::dontSendNotification);

    hintLabel.setText ("determines sub zones, octave choice and harmonic weight  ->  2  SETUP", juce::dontSendNotification);
    hintLabel.setFont (bodyFont (9.5f, 0.0f));
    hintLabel.setColour (juce::Label::textColourId, colours::textFaint);
    addAndMakeVisible (hintLabel);

    // Preset ids double as item ids; the selection is left to syncProfileBox on the next tick.
    for (const auto& preset : profilePresets)
        profileBox.addItem (preset.name, preset.id);
    profileBox.addItem ("Custom", customProfileId);
    // Custom has no preset, so choosing it leaves the parameters as they are.
    profileBox.onChange = [this] { applyProfilePreset (profileBox.getSelectedId()); };
    addAndMakeVisible (profileBox);

    for (auto* slider : { &lowSlider, &slopeSlider, &subTopSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearBar);
        slider->setColour (juce::Slider::trackColourId, colours::profileSliderTrack);
        slider->setColour (juce::Slider::textBoxTextColourId, colours::text);
        addAndMakeVisible (*slider);
    }
    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    // Each attachment keeps a slider and one profile parameter in step in both directions.
    lowAttachment = std::make_unique<Attachment> (processor.parameters, params::ids::profileLowHz().getParamID(), lowSlider);
    slopeAttachment = std::make_unique<Attachment> (processor.parameters, params::ids::profileRolloff().getParamID(), slopeSlider);
    subTopAttachment = std::make_unique<Attachment> (processor.parameters, params::ids::profileSubUpperHz().getParamID(), subTopSlider);

    addAndMakeVisible (spectrumView);
    // A hover change refreshes the summary and the map's hover text at once, not on the next tick.
    noteMapView.onHoverNoteChanged = [this] (int note) { showHoveredNote (note); };
    addAndMakeVisible (noteMapView);

    summaryLabel.setFont (bodyFont (12.5f, 0.0f));
    summaryLabel.setColour (juce::Label::textColourId, colours::textDim);
    addAndMakeVisible (summaryLabel);

    levelModeBox.addItemList ({ "Loudness: sone", "Level: dB" }, 1);
    levelModeBox.onChange = [this]
    {
        const auto id = levelModeBox.getSelectedId();
        if (id < 1 || id > 2)
            return;
        // Id 1 is loudness in sone, id 2 is level in dB.
        noteMapView.setLoudnessMode (id == 1);
        storeSetting (levelModeKey, id);
    };
    // The map shows the stored mode at once; the asynchronous notification stores it once after construction.
    const auto levelModeId = levelModeItemId (getSetting (levelModeKey, 1));
    noteMapView.setLoudnessMode (levelModeId == 1);
    levelModeBox.setSelectedId (levelModeId, juce::sendNotificationAsync);
    addAndMakeVisible (levelModeBox);

    historyLabel.setFont (bodyFont (9.5f, 0.0f));
    historyLabel.setColour (juce::Label::textColourId, colours::textDim);
    addAndMakeVisible (historyLabel);

    resetButton.setButtonText ("Reset Monitor");
    resetButton.onClick = [this]
    {
        auto& monitor = processor.monitor;
        monitor.history.clear();
        // The captures are only asked to reset, while the history is cleared here at once.
        monitor.inputCapture.requestReset();
        monitor.outputCapture.requestReset();
        const auto profile = processor.getPlaybackProfile();
        updateHistory (profile);

        // The strip empties at once too: while its outlines are frozen (HOLD, or a pause in the
        // playing) the ticks would not fetch the emptied captures.
        inputSnapshot = monitor.inputCapture.getSnapshot();
        outputSnapshot = monitor.outputCapture.getSnapshot();
        // Resetting the alignment drops its onset count and previous snapshot, so the emptied
        // rings are not shifted against the old ones.
        outputAlignment = {};
        updateWaveformStrip (profile, inputHeld());
    };
    addAndMakeVisible (resetButton);
    addAndMakeVisible (waveformStrip);

    setUpToggle (holdButton, "HOLD", colours::accent, colours::textOnLight, colours::textDim);
    addAndMakeVisible (holdButton);

    // A stored contrast outside 1..3 is used as the nearer end of that range.
    const auto contrast = stripContrastInUse (getSetting (stripContrastKey, 1));
    contrastButton.setColour (juce::TextButton::textColourOffId, colours::textDim);
    waveformStrip.setContrast ((float) contrast);
    contrastButton.setButtonText (contrastButtonText (contrast));
    contrastButton.onClick = [this] { cycleStripContrast(); };
    addAndMakeVisible (contrastButton);

    // Every control lies on the page's background, clear of the views and their frames.
    cacheOnBackground ({ &currentNoteLabel, &octaveNamingBox, &profileLabel, &profileBox, &lowLabel, &lowSlider, &slopeLabel,
                         &slopeSlider, &subTopLabel, &subTopSlider, &hintLabel, &resetButton, &holdButton, &contrastButton,
                         &levelModeBox, &playbackLevelBox, &historyBox, &uiScaleBox, &postButton, &historyLabel, &summaryLabel },
                       colours::background);
}

void MonitorPanel::applyProfilePreset (int id)
{
    // Ids with no preset, such as customProfileId, return without touching a parameter.
    const auto* preset = std::find_if (profilePresets.begin(), profilePresets.end(), [id] (const auto& p) { return p.id == id; });
    if (preset == profilePresets.end())
        return;

    const std::pair<const juce::ParameterID&, float> values[] {
        { params::ids::profileLowHz(), preset->profile.lowHz },
        { params::ids::profileRolloff(), preset->profile.rolloffDbPerOct },
        { params::ids::profileSubUpperHz(), preset->profile.subUpperHz },
    };
    for (const auto& [parameterId, value] : values)
        if (auto* parameter = processor.parameters.getParameter (parameterId.getParamID()))
        {
            // Each value is sent to the host as a gesture of its own, converted to the normalised
            // 0..1 range the parameter expects.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            parameter->endChangeGesture();
        }
}

void MonitorPanel::cycleStripContrast()
{
    // A stored 3 gives 1. The stored value changes first, then the strip and the button text
    // follow it.
    const auto next = nextStripContrast (getSetting (stripContrastKey, 1));
    storeSetting (stripContrastKey, next);
    waveformStrip.setContrast ((float) next);
    contrastButton.setButtonText (contrastButtonText (next));
}

void MonitorPanel::setUiScaleSelection (int percent)
{
    // Only a percentage found in uiScaleItems selects an item; any other leaves the box as it was.
    const auto* item = std::find (uiScaleItems.begin(), uiScaleItems.end(), percent);
    if (item != uiScaleItems.end())
        uiScaleBox.setSelectedId ((int) (item - uiScaleItems.begin()) + 1, juce::dontSendNotification);
}

void MonitorPanel::setMaxUiScale (int maximumPercent)
{
    // For example, a maximum of 160 keeps 100, 125 and 150 enabled and disables 200.
    for (size_t i = 0; i < uiScaleItems.size(); ++i)
        uiScaleBox.setItemEnabled ((int) i + 1, maximumPercent >= uiScaleItems[i]);
}

void MonitorPanel::syncProfileBox (const dsp::PlaybackProfile& profile)
{
    const auto id = matchingProfilePreset (profile);
    // Set without a notification, so following the parameters never runs applyProfilePreset back
    // into them.
    if (id != profileBox.getSelectedId())
        profileBox.setSelectedId (id, juce::dontSendNotification);
}

void MonitorPanel::tick (bool showing)
{
    // Each loop reads chunks until the source returns 0 samples, so a backlog larger than
    // readChunk is taken in within one tick.
    for (int n; (n = processor.readMonitorSamples (readBuffer.data(), readChunk)) > 0;)
        outputAnalyzer.push (readBuffer.data(), n);
    for (int n; (n = processor.analysisChain.readMonitorInput (readBuffer.data(), readChunk)) > 0;)
        inputAnalyzer.push (readBuffer.data(), n);

    // Samples are still pushed while the page is hidden; only the analysis and the views below
    // wait until it shows.
    if (! showing)
        return;

    // The spectra repaint only when a curve or the profile moved.
    auto spectrumChanged = false;
    // show copies a curve and its bin width into the view only when either differs, and marks the
    // spectra for a repaint.
    const auto show = [&spectrumChanged] (std::vector<float>& shown, float& shownBinHz, const std::vector<float>& levels, float binHz)
    {
        if (shown != levels || shownBinHz != binHz)
        {
            shown = levels;
            shownBinHz = binHz;
            spectrumChanged = true;
        }
    };

    // No analysis runs until the processor reports a positive sample rate.
    if (const auto rate = processor.getPreparedSampleRate(); rate > 0.0)
    {
        inputAnalyzer.process (rate);
        show (spectrumView.inputDb, spectrumView.inputBinHz, inputAnalyzer.spectrumDb, inputAnalyzer.binHz);
        outputAnalyzer.process (rate);
        static const std::vector<float> noCurve;
        const auto post = postButton.getToggleState();
        // With POST off, the view gets an empty output curve and bin width 0, so turning POST off
        // clears the drawn output curve.
        show (spectrumView.outputDb, spectrumView.outputBinHz, post ? outputAnalyzer.spectrumDb : noCurve, post ? outputAnalyzer.binHz : 0.0f);
    }

    const auto profile = processor.getPlaybackProfile();
    if (spectrumView.profile != profile)
    {
        spectrumView.profile = profile;
        spectrumChanged = true;
    }
    if (spectrumChanged)
        spectrumView.repaintChanges();
    // Follows profile changes from the sliders, the presets or the host on each tick.
    syncProfileBox (profile);

    // updateHistory refreshes noteStatistics, which the two label updates and the strip then read.
    updateHistory (profile);
    updateCurrentNote();
    updateNoteSummary (profile);

    auto& monitor = processor.monitor;
    // Any event above the history's floor restarts the count. Otherwise it grows by one per tick
    // and stops at 1 << 20, so it cannot overflow.
    silenceTicks = monitor.latestEvent.fullDb > monitor.history.settings.floorDb ? 0 : std::min (silenceTicks + 1, 1 << 20);

    const auto held = inputHeld();
    // A held input keeps its last snapshot; the output is fetched every tick and realigned in
    // updateWaveformStrip.
    if (! held)
        inputSnapshot = monitor.inputCapture.getSnapshot();
    outputSnapshot = monitor.outputCapture.getSnapshot();
    updateWaveformStrip (profile, held);
}

bool MonitorPanel::inputHeld() const
{
    // The input outlines freeze while HOLD is on and after 0.8 s without signal above the floor.
    return holdButton.getToggleState() || silenceTicks > silentTicksBeforeFreeze;
}

void MonitorPanel::updateWaveformStrip (const dsp::PlaybackProfile& profile, bool held)
{
    const auto& settings = processor.monitor.history.settings;
    const NoteStatistics statistics { noteStatistics, settings.lowestNote };
    // Slots that are inactive, or whose note has no observed statistics, keep loudness 0 and level
    // -120 dB.
    std::array<float, NoteWaveformStrip::numCells> loudness {};
    std::array<float, NoteWaveformStrip::numCells> noteLevels {};
    noteLevels.fill (-120.0f);
    for (size_t i = 0; i < loudness.size(); ++i)
    {
        const auto& slot = inputSnapshot.slots[i];
        if (const auto* s = slot.active ? statistics.find (slot.note) : nullptr; s != nullptr && s->observed)
        {
            loudness[i] = noteLoudness (slot.note, *s, profile, settings.assumedSplAt0Dbfs);
            noteLevels[i] = finiteOr (s->medianLevelDb, -120.0f);
        }
    }

    // Called from tick and from the reset button; each call advances the alignment by one
    // snapshot.
    const auto& output = outputAlignment.update (outputSnapshot, held);
    waveformStrip.setOutput (output, postButton.getToggleState());
    waveformStrip.setData (inputSnapshot, loudness, noteLevels, octaveOffset, medianObservedDb, medianObservedDb > -119.0f, held);
}

bool MonitorPanel::MapInputs::operator== (const MapInputs& other) const noexcept
{
    // Compares what buildNoteCells uses besides the statistics themselves.
    return lowestNote == other.lowestNote && profile == other.profile && assumedSplAt0Dbfs == other.assumedSplAt0Dbfs
        && hasEvents == other.hasEvents;
}

void MonitorPanel::updateHistory (const dsp::PlaybackProfile& profile)
{
    const auto& history = processor.monitor.history;
    const auto lowestNote = history.settings.lowestNote;
    const auto& statistics = history.computeNoteStatistics();
    const MapInputs inputs { lowestNote, profile, history.settings.assumedSplAt0Dbfs, ! history.getEvents().empty() };

    // The monitor adds events 20 times a second, the page ticks 30 times: a third of the ticks find
    // the statistics as they were.
    if (! (mapBuiltFrom == inputs && statistics == noteStatistics))
    {
        // The map is rebuilt only when its inputs or the statistics changed; noteStatistics keeps
        // the copy that the labels and strip read.
        noteStatistics = statistics;
        mapBuiltFrom = inputs;
        buildNoteCells (noteStatistics, lowestNote, profile, inputs.assumedSplAt0Dbfs, noteMap);
        // The median is copied before the cells are moved into the view, which leaves
        // noteMap.cells moved-from until the next build.
        medianObservedDb = noteMap.medianObservedDb;
        noteMapView.setData (std::move (noteMap.cells), lowestNote, monitor::findLongestObservedRun (noteStatistics, lowestNote),
                             noteMap.reproducibleRange, inputs.hasEvents);
    }

    // The history label follows the span on every tick, whether the map was rebuilt or not.
    historyLabel.setText (historyText (history.getSpanSeconds(), history.settings.windowSeconds), juce::dontSendNotification);
}

void MonitorPanel::updateCurrentNote()
{
    const NoteStatistics statistics { noteStatistics, processor.monitor.history.settings.lowestNote };
    currentNoteLabel.setText (currentNoteText (processor.monitor.latestEvent, statistics, octaveOffset), juce::dontSendNotification);
}

void MonitorPanel::updateNoteSummary (const dsp::PlaybackProfile& profile)
{
    const auto& latest = processor.monitor.latestEvent;
    // A hovered note takes the summary over the latest event; a latest event without a valid pitch
    // gives -1.
    const auto note = hoverNote >= 0 ? hoverNote : (latest.pitchValid ? latest.midiNote : -1);
    const NoteStatistics statistics { noteStatistics, processor.monitor.history.settings.lowestNote };
    summaryLabel.setText (noteSummaryText (note, statistics, profile, octaveOffset), juce::dontSendNotification);
}

void MonitorPanel::showHoveredNote (int note)
{
    // The hovered note is kept, so the summaries of later ticks keep showing it.
    hoverNote = note;
    const auto profile = processor.getPlaybackProfile();
    updateNoteSummary (profile);

    const auto& settings = processor.monitor.history.settings;
    const NoteStatistics statistics { noteStatistics, settings.lowestNote };
    noteMapView.setHover (note, hoverText (note, statistics, profile, settings.assumedSplAt0Dbfs, octaveOffset));
}

void MonitorPanel::resized()
{
    // All bounds are set, including the strip's while it is hidden, so showing it again needs only
    // the visibility change below.
    const auto layout = layoutMonitorPage (getWidth(), getHeight());
    currentNoteLabel.setBounds (layout.currentNoteLabel);
    octaveNamingBox.setBounds (layout.octaveNamingBox);
    profileLabel.setBounds (layout.profileLabel);
    profileBox.setBounds (layout.profileBox);
    lowLabel.setBounds (layout.lowLabel);
    lowSlider.setBounds (layout.lowSlider);
    slopeLabel.setBounds (layout.slopeLabel);
    slopeSlider.setBounds (layout.slopeSlider);
    subTopLabel.setBounds (layout.subTopLabel);
    subTopSlider.setBounds (layout.subTopSlider);
    hintLabel.setBounds (layout.hintLabel);
    resetButton.setBounds (layout.resetButton);
    holdButton.setBounds (layout.holdButton);
    contrastButton.setBounds (layout.contrastButton);
    levelModeBox.setBounds (layout.levelModeBox);
    playbackLevelBox.setBounds (layout.playbackLevelBox);
    historyBox.setBounds (layout.historyBox);
    uiScaleBox.setBounds (layout.uiScaleBox);
    postButton.setBounds (layout.postButton);
    historyLabel.setBounds (layout.historyLabel);
    summaryLabel.setBounds (layout.summaryLabel);
    waveformStrip.setBounds (layout.waveformStrip);
    noteMapView.setBounds (layout.noteMapView);
    spectrumView.setBounds (layout.spectrumView);

    // The strip and the HOLD button hide and show together on each resize.
    waveformStrip.setVisible (layout.stripVisible);
    holdButton.setVisible (layout.stripVisible);
}

void MonitorPanel::paint (juce::Graphics& g)
{
    // The spectrum's and the map's wells cover them but for their rounded corners: the page fills around them.
    {
        juce::Graphics::ScopedSaveState state (g);
        // Reducing by 3 leaves the views' rounded corners and frame band inside the clip, so the
        // page's fill still reaches them.
        g.excludeClipRegion (spectrumView.getBounds().reduced (3));
        g.excludeClipRegion (noteMapView.getBounds().reduced (3));
        g.fillAll (colours::background);
    }
    // A repaint of what lies inside a view does not reach its frame: the outline is not built for it.
    for (const auto* view : { (const juce::Component*) &spectrumView, (const juce::Component*) &noteMapView })
        if (sectionFrameIntersectsClip (g, view->getBounds()))
            drawFrame (g, view->getBounds());
}
} // namespace korvath::ui
