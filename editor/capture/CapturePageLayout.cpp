/*
 * Cuts the capture page into bands from the top: the button row, the status and message lines, the
 * target row, and then the overview, envelope and statistics sections sharing what is left. Each
 * removal takes at most what remains, so on a small page the later rectangles shrink to empty.
 */
#include "editor/capture/CapturePageLayout.h"

#include <algorithm>
#include <utility>

namespace korvath::ui
{
namespace
{
juce::Rectangle<int> trimmed (juce::Rectangle<int> slot)
{
    // Takes 1 px off the top and bottom so a control sits inside its row.
    return slot.reduced (0, 1);
}
} // namespace

CapturePageLayout layoutCapturePage (int width, int height) noexcept
{
    CapturePageLayout layout;
    // Negative sizes are treated as 0 before the 10 px side and 6 px top and bottom margins come
    // off.
    auto content = juce::Rectangle<int> (std::max (0, width), std::max (0, height)).reduced (10, 6);

    auto buttons = content.removeFromTop (26);
    // Five buttons run left to right with 6 px gaps; reset and auto-record are then taken from the
    // right end.
    for (const auto& [slot, slotWidth] : { std::pair { &layout.recordNew, 96 }, { &layout.pause, 62 }, { &layout.continueCapture, 78 },
                                       { &layout.addSegment, 100 }, { &layout.stopAnalyze, 116 } })
    {
        *slot = trimmed (buttons.removeFromLeft (slotWidth));
        buttons.removeFromLeft (6);
    }
    layout.resetCapture = trimmed (buttons.removeFromRight (110));
    buttons.removeFromRight (6);
    layout.autoRec = trimmed (buttons.removeFromRight (84));

    content.removeFromTop (4);
    layout.statusLabel = content.removeFromTop (20);
    layout.messageLabel = content.removeFromTop (16);
    content.removeFromTop (4);

    auto targetRow = content.removeFromTop (24);
    layout.applyButton = trimmed (targetRow.removeFromRight (86));
    targetRow.removeFromRight (8);
    layout.targetBox = trimmed (targetRow.removeFromRight (190));
    layout.targetLabel = targetRow.removeFromRight (52);
    layout.exportButton = trimmed (targetRow.removeFromLeft (60));
    targetRow.removeFromLeft (5);
    layout.importButton = trimmed (targetRow.removeFromLeft (60));
    targetRow.removeFromLeft (10);
    // The hint label gets whatever width is left between the import button and the target label.
    layout.applyHintLabel = targetRow;

    content.removeFromTop (4);
    const auto remaining = content.getHeight();
    // The overview takes 30 % of the remaining height but at least 48 px, and never more than
    // remains. Example: 300 px gives 90, and 100 px gives 48.
    layout.overviewArea = content.removeFromTop (std::min (remaining, std::max (48, (3 * remaining) / 10)));
    content.removeFromTop (6);
    // The envelope takes a quarter of what is left, at least 52 px, and the statistics section
    // takes the rest.
    layout.envelopeArea = content.removeFromTop (std::min (content.getHeight(), std::max (52, content.getHeight() / 4)));
    content.removeFromTop (6);
    layout.statisticsArea = content;
    return layout;
}
} // namespace korvath::ui
