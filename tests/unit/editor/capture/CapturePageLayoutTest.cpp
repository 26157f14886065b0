#include "editor/capture/CapturePageLayout.h"

#include <gtest/gtest.h>

using juce::Rectangle;

TEST (CapturePageLayout, ControlsAndSectionsAtTheEditorsDefaultSize)
{
    // 900 px wide and the tab share the editor gives the page by default.
    const auto layout = korvath::ui::layoutCapturePage (900, 340);

    EXPECT_EQ (layout.recordNew, Rectangle<int> (10, 7, 96, 24));
    EXPECT_EQ (layout.pause, Rectangle<int> (112, 7, 62, 24));
    EXPECT_EQ (layout.continueCapture, Rectangle<int> (180, 7, 78, 24));
    EXPECT_EQ (layout.addSegment, Rectangle<int> (264, 7, 100, 24));
    EXPECT_EQ (layout.stopAnalyze, Rectangle<int> (370, 7, 116, 24));
    EXPECT_EQ (layout.resetCapture, Rectangle<int> (780, 7, 110, 24));
    EXPECT_EQ (layout.autoRec, Rectangle<int> (690, 7, 84, 24));

    EXPECT_EQ (layout.statusLabel, Rectangle<int> (10, 36, 880, 20));
    EXPECT_EQ (layout.messageLabel, Rectangle<int> (10, 56, 880, 16));

    EXPECT_EQ (layout.applyButton, Rectangle<int> (804, 77, 86, 22));
    EXPECT_EQ (layout.targetBox, Rectangle<int> (606, 77, 190, 22));
    EXPECT_EQ (layout.targetLabel, Rectangle<int> (554, 76, 52, 24));
    EXPECT_EQ (layout.exportButton, Rectangle<int> (10, 77, 60, 22));
    EXPECT_EQ (layout.importButton, Rectangle<int> (75, 77, 60, 22));
    EXPECT_EQ (layout.applyHintLabel, Rectangle<int> (145, 76, 409, 24));

    // 230 px of sections: 69 overview, 52 envelope, and the rest, 97, for the per-note chart.
    EXPECT_EQ (layout.overviewArea, Rectangle<int> (10, 104, 880, 69));
    EXPECT_EQ (layout.envelopeArea, Rectangle<int> (10, 179, 880, 52));
    EXPECT_EQ (layout.statisticsArea, Rectangle<int> (10, 237, 880, 97));
}

TEST (CapturePageLayout, SectionsShareTheHeightThatIsLeft)
{
    struct Case { int height; int overview; int envelope; int statistics; };
    for (const auto c : { Case { 260, 48, 52, 38 },   // the minimums leave the statistics little
                          Case { 500, 117, 66, 195 }, // from here on three tenths and a quarter
                          Case { 160, 48, 0, 0 },     // the envelope and statistics lose their height first
                          Case { 120, 10, 0, 0 },
                          Case { 40, 0, 0, 0 } })
    {
        SCOPED_TRACE (c.height);
        const auto layout = korvath::ui::layoutCapturePage (900, c.height);
        EXPECT_EQ (layout.overviewArea.getHeight(), c.overview);
        EXPECT_EQ (layout.envelopeArea.getHeight(), c.envelope);
        EXPECT_EQ (layout.statisticsArea.getHeight(), c.statistics);
        EXPECT_LE (layout.statisticsArea.getBottom(), std::max (c.height, 6));
    }

    // Nothing is negative on a page too small for anything.
    const auto tiny = korvath::ui::layoutCapturePage (30, 10);
    for (const auto& r : { tiny.recordNew, tiny.resetCapture, tiny.autoRec, tiny.applyHintLabel, tiny.statisticsArea })
        EXPECT_TRUE (r.getWidth() >= 0 && r.getHeight() >= 0);
}
