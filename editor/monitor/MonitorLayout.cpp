/*
 * Lays out the monitor page by cutting slots off one shrinking rectangle. Two control rows and the
 * hint line come from the top, the button row and summary from the bottom, then the strip, note
 * map and spectrum from the middle that remains; the order of the cuts sets every position.
 */
#include "editor/monitor/MonitorLayout.h"

namespace korvath::ui
{
namespace
{
constexpr int stripHeight = 72;
constexpr int minimumMiddleForStrip = 288;
} // namespace

MonitorLayout layoutMonitorPage (int width, int height) noexcept
{
    MonitorLayout layout;
    auto area = juce::Rectangle<int> (width, height).reduced (10, 6);
    const auto contentWidth = area.getWidth();

    auto row1 = area.removeFromTop (26);
    layout.octaveNamingBox = row1.removeFromRight (90).reduced (0, 1);
    layout.currentNoteLabel = row1;
    area.removeFromTop (4);

    auto row2 = area.removeFromTop (24);
    layout.profileLabel = row2.removeFromLeft (48);
    layout.profileBox = row2.removeFromLeft (140).reduced (0, 1);
    row2.removeFromLeft (10);
    layout.lowLabel = row2.removeFromLeft (30);
    layout.lowSlider = row2.removeFromLeft (96).reduced (0, 2);
    row2.removeFromLeft (8);
    layout.slopeLabel = row2.removeFromLeft (40);
    layout.slopeSlider = row2.removeFromLeft (96).reduced (0, 2);
    row2.removeFromLeft (8);
    layout.subTopLabel = row2.removeFromLeft (48);
    layout.subTopSlider = row2.removeFromLeft (96).reduced (0, 2);

    // The hint sits under the controls, clear of the "Profile" caption.
    const auto row3 = area.removeFromTop (12);
    // On an 800-pixel page the content is 780 wide, so the hint runs from x 58 to 790, the edge of
    // the right margin.
    layout.hintLabel = { 58, row3.getY(), std::max (0, contentWidth - 48), row3.getHeight() };
    area.removeFromTop (4);

    auto bottom = area.removeFromBottom (24);
    // Each call takes a slot from the right and then a 6-pixel gap, so the controls run right to
    // left in call order and historyLabel gets whatever is left.
    const auto fromRight = [&bottom] (int w)
    {
        const auto slot = bottom.removeFromRight (w).reduced (0, 1);
        bottom.removeFromRight (6);
        return slot;
    };
    layout.resetButton = fromRight (120);
    layout.holdButton = fromRight (54);
    layout.contrastButton = fromRight (40);
    layout.levelModeBox = fromRight (128);
    layout.playbackLevelBox = fromRight (116);
    layout.historyBox = fromRight (116);
    layout.uiScaleBox = fromRight (96);
    layout.postButton = fromRight (54);
    layout.historyLabel = bottom;

    layout.summaryLabel = area.removeFromBottom (20);
    area.removeFromBottom (4);

    // The top takes 76 pixels and the bottom 54, so a page 418 or more high shows the strip; a
    // 600-pixel page leaves 470.
    layout.stripVisible = area.getHeight() >= minimumMiddleForStrip;
    if (layout.stripVisible)
    {
        layout.waveformStrip = area.removeFromBottom (stripHeight);
        area.removeFromBottom (6);
    }

    // With 470 left, the strip takes 78, the map max(150, 196) = 196, and the spectrum the other
    // 196 less a 6-pixel gap.
    layout.noteMapView = area.removeFromBottom (std::max (150, area.getHeight() / 2));
    layout.spectrumView = area.withTrimmedBottom (6);
    return layout;
}
} // namespace korvath::ui
