#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvath::ui
{
/** Where every control and section of the capture page goes, in the page's own coordinates. */
struct CapturePageLayout
{
    juce::Rectangle<int> recordNew, pause, continueCapture, addSegment, stopAnalyze, resetCapture, autoRec;
    juce::Rectangle<int> statusLabel, messageLabel;
    juce::Rectangle<int> applyButton, targetBox, targetLabel, exportButton, importButton, applyHintLabel;
    juce::Rectangle<int> overviewArea, envelopeArea, statisticsArea;
};

/** The page's layout for a page of width x height; a small page loses sizes from the end of the
    sequence, never below 0. */
CapturePageLayout layoutCapturePage (int width, int height) noexcept;
} // namespace korvath::ui
