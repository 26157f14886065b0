#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvath::ui
{
/** Where every control and view of the monitor page goes, in the page's own coordinates. */
struct MonitorLayout
{
    juce::Rectangle<int> currentNoteLabel, octaveNamingBox;
    juce::Rectangle<int> profileLabel, profileBox, lowLabel, lowSlider, slopeLabel, slopeSlider, subTopLabel, subTopSlider;
    juce::Rectangle<int> hintLabel;
    juce::Rectangle<int> resetButton, holdButton, contrastButton, levelModeBox, playbackLevelBox, historyBox, uiScaleBox,
        postButton, historyLabel;
    juce::Rectangle<int> summaryLabel, waveformStrip, noteMapView, spectrumView;
    bool stripVisible = false; // the strip and HOLD need 288 px of middle area
};

/** The page's layout for a page of width x height; a small page loses sizes from the end of the sequence. */
MonitorLayout layoutMonitorPage (int width, int height) noexcept;
} // namespace korvath::ui
