#pragma once

#include "editor/look/ReadoutLabel.h"
#include "editor/monitor/HeldOutputAlignment.h"
#include "editor/monitor/NoteCells.h"
#include "editor/monitor/NoteMapView.h"
#include "editor/monitor/NoteWaveformStrip.h"
#include "editor/spectrum/SpectrumAnalyzer.h"
#include "editor/spectrum/SpectrumView.h"
#include "engine/monitor/NoteWaveformCapture.h"
#include "engine/records/NoteStatistic.h"
#include "engine/records/PlaybackProfile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KorvathAudioProcessor;

namespace korvath::ui
{
/** The monitor page: which notes the bass plays and how loud, their first 400 ms before and after
    processing, the spectrum, and how each note fares on the selected playback system.

    Nothing here runs on the audio thread. The editor's 30 Hz tick drains the page's two sample
    queues, even while the page is hidden, and while it shows turns the monitor service's history and
    waveform snapshots into the views' data and the readouts. */
class MonitorPanel : public juce::Component
{
public:
    explicit MonitorPanel (KorvathAudioProcessor& processorToShow);

    /** The editor's UI-scale hooks: select 100, 125, 150 or 200 without notification (other values
        change nothing), and enable exactly the scales up to the display's maximum. */
    void setUiScaleSelection (int percent);
    void setMaxUiScale (int maximumPercent);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** One tick of the editor's clock; with showing false it only keeps the queues empty. */
    void tick (bool showing);

    /** The contrast button: the strip's contrast goes 1 -> 2 -> 3 -> 1 and is stored. */
    void cycleStripContrast();

    /** Told the UI scale in percent that the user chose on this page. */
    std::function<void (int)> onUiScaleChanged;

    juce::ComboBox& getUiScaleBox() noexcept { return uiScaleBox; }

private:
    friend struct MonitorPanelTestAccess;

    void syncProfileBox (const dsp::PlaybackProfile& profile);
    void updateHistory (const dsp::PlaybackProfile& profile);
    void updateCurrentNote();
    void updateNoteSummary (const dsp::PlaybackProfile& profile);
    void showHoveredNote (int note);
    bool inputHeld() const;
    void updateWaveformStrip (const dsp::PlaybackProfile& profile, bool held);
    void applyProfilePreset (int id);
    void setUpControls();

    int getSetting (const juce::Identifier& key, int fallback) const;
    void storeSetting (const juce::Identifier& key, const juce::var& value);

    KorvathAudioProcessor& processor;

    ReadoutLabel currentNoteLabel;
    juce::Label profileLabel, lowLabel, slopeLabel, subTopLabel;
    ReadoutLabel summaryLabel;
    ReadoutLabel historyLabel;
    juce::Label hintLabel;
    juce::ComboBox profileBox, levelModeBox, octaveNamingBox, historyBox, playbackLevelBox, uiScaleBox;
    int octaveOffset = 0;
    juce::Slider lowSlider, slopeSlider, subTopSlider;
    juce::TextButton resetButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> lowAttachment, slopeAttachment, subTopAttachment;
    SpectrumView spectrumView;
    NoteMapView noteMapView;
    NoteWaveformStrip waveformStrip;
    juce::TextButton holdButton;
    juce::TextButton contrastButton;
    int silenceTicks = 0;
    monitor::NoteWaveformSnapshot inputSnapshot;
    int hoverNote = -1;
    std::vector<monitor::NoteStatistic> noteStatistics;
    float medianObservedDb = -120.0f; // of noteStatistics, from the map's last build
    // What the map was last built from: a tick that finds the same builds nothing.
    struct MapInputs
    {
        int lowestNote = 0;
        dsp::PlaybackProfile profile;
        float assumedSplAt0Dbfs = 0.0f;
        bool hasEvents = false;

        bool operator== (const MapInputs& other) const noexcept;
    };
    std::optional<MapInputs> mapBuiltFrom;
    NoteMapCells noteMap;
    SpectrumAnalyzer outputAnalyzer { SpectrumPlot::highHz };
    juce::TextButton postButton;
    monitor::NoteWaveformSnapshot outputSnapshot;
    SpectrumAnalyzer inputAnalyzer { SpectrumPlot::highHz };
    std::vector<float> readBuffer;
    HeldOutputAlignment outputAlignment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MonitorPanel)
};
} // namespace korvath::ui
