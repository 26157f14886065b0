/*
 * Pins the rectangles that layoutMonitorPage returns for each control, plus its flag for whether
 * the waveform strip fits. At 900 by 600 every rectangle is checked to the pixel. Around a
 * 418-pixel page the strip appears or drops out, with the spectrum giving up the room. Tiny pages
 * must never yield negative sizes.
 */
#include "editor/monitor/MonitorLayout.h"

#include <gtest/gtest.h>

using korvath::ui::layoutMonitorPage;
using R = juce::Rectangle<int>;

// The bottom row is right-aligned. The reset button ends at 890, 10 pixels from the edge, and each
// control to its left follows after a 6-pixel gap: hold ends at 764, contrast at 704, and so on
// down to the history label at 10.
TEST (MonitorLayout, NineHundredBySixHundredToThePixel)
{
    const auto l = layoutMonitorPage (900, 600);

    struct Case { const char* name; R actual; R expected; };
    // With a 10-pixel margin the views span 880 pixels. The middle area from y 76 to 546 holds the
    // spectrum (190), the note map (196) and the strip (72) plus two 6-pixel gaps: 190 + 196 + 72
    // + 12 = 470.
    const Case cases[] = {
        { "currentNoteLabel", l.currentNoteLabel, { 10, 6, 790, 26 } },
        { "octaveNamingBox", l.octaveNamingBox, { 800, 7, 90, 24 } },
        { "profileLabel", l.profileLabel, { 10, 36, 48, 24 } },
        { "profileBox", l.profileBox, { 58, 37, 140, 22 } },
        { "lowLabel", l.lowLabel, { 208, 36, 30, 24 } },
        { "lowSlider", l.lowSlider, { 238, 38, 96, 20 } },
        { "slopeLabel", l.slopeLabel, { 342, 36, 40, 24 } },
        { "slopeSlider", l.slopeSlider, { 382, 38, 96, 20 } },
        { "subTopLabel", l.subTopLabel, { 486, 36, 48, 24 } },
        { "subTopSlider", l.subTopSlider, { 534, 38, 96, 20 } },
        { "hintLabel", l.hintLabel, { 58, 60, 832, 12 } },
        { "resetButton", l.resetButton, { 770, 571, 120, 22 } },
        { "holdButton", l.holdButton, { 710, 571, 54, 22 } },
        { "contrastButton", l.contrastButton, { 664, 571, 40, 22 } },
        { "levelModeBox", l.levelModeBox, { 530, 571, 128, 22 } },
        { "playbackLevelBox", l.playbackLevelBox, { 408, 571, 116, 22 } },
        { "historyBox", l.historyBox, { 286, 571, 116, 22 } },
        { "uiScaleBox", l.uiScaleBox, { 184, 571, 96, 22 } },
        { "postButton", l.postButton, { 124, 571, 54, 22 } },
        { "historyLabel", l.historyLabel, { 10, 570, 108, 24 } },
        { "summaryLabel", l.summaryLabel, { 10, 550, 880, 20 } },
        { "waveformStrip", l.waveformStrip, { 10, 474, 880, 72 } },
        { "noteMapView", l.noteMapView, { 10, 272, 880, 196 } },
        { "spectrumView", l.spectrumView, { 10, 76, 880, 190 } },
    };

    // The failure message names the rectangle and prints what was computed.
    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.name << ": " << c.actual.toString();
    EXPECT_TRUE (l.stripVisible);
}

TEST (MonitorLayout, StripNeedsAPageOf418Pixels)
{
    const auto without = layoutMonitorPage (900, 417);
    EXPECT_FALSE (without.stripVisible);
    EXPECT_TRUE (without.waveformStrip.isEmpty());
    // With 287 pixels the strip is left out. Spectrum 131, a 6-pixel gap and note map 150 fill
    // that area exactly.
    EXPECT_EQ (without.summaryLabel.getY() - 4 - 76, 287); // the middle area after the summary and its gap
    EXPECT_EQ (without.noteMapView, R (10, 213, 880, 150));
    EXPECT_EQ (without.spectrumView, R (10, 76, 880, 131));

    const auto with = layoutMonitorPage (900, 418);
    EXPECT_TRUE (with.stripVisible);
    // One more pixel gives a 288-pixel middle area. The strip takes 72 plus a 6-pixel gap, the
    // note map keeps 150, and the spectrum shrinks from 131 to 54.
    EXPECT_EQ (with.waveformStrip, R (10, 292, 880, 72));
    EXPECT_EQ (with.noteMapView, R (10, 136, 880, 150));
    EXPECT_EQ (with.spectrumView, R (10, 76, 880, 54));
}

TEST (MonitorLayout, TinyPagesNeverGetNegativeSizes)
{
    // Every size here, from an empty page up to 400 by 300, is lower than 418, so none of them
    // shows the strip.
    for (const auto& size : { std::pair { 0, 0 }, std::pair { 15, 9 }, std::pair { 200, 100 }, std::pair { 400, 300 } })
    {
        const auto l = layoutMonitorPage (size.first, size.second);
        for (const auto& r : { l.currentNoteLabel, l.octaveNamingBox, l.hintLabel, l.historyLabel, l.postButton, l.summaryLabel,
                               l.noteMapView, l.spectrumView, l.subTopSlider })
        {
            EXPECT_GE (r.getWidth(), 0);
            EXPECT_GE (r.getHeight(), 0);
        }
        EXPECT_FALSE (l.stripVisible);
    }
}
