#include "editor/frame/MonitorTabLayout.h"

#include "editor/monitor/MonitorLayout.h"

#include <algorithm>

namespace korvath::ui
{
namespace
{
constexpr int usualCaptureHeight = 260, fullCaptureHeight = 340;
// The note map's own floor on the monitor page; the spectrum keeps as much, so that its level and
// frequency labels stand apart.
constexpr int smallestView = 150;
} // namespace

int capturePageHeight (int tabWidth, int tabHeight) noexcept
{
    const auto usual = std::min (std::max (tabHeight, 0) / 2, usualCaptureHeight);
    const auto stripWithUsualShare = layoutMonitorPage (tabWidth, tabHeight - usual).stripVisible;
    const auto keepsEverySection = [&] (int captureHeight)
    {
        const auto monitor = layoutMonitorPage (tabWidth, tabHeight - captureHeight);
        return monitor.stripVisible == stripWithUsualShare && monitor.spectrumView.getHeight() >= smallestView
            && monitor.noteMapView.getHeight() >= smallestView;
    };

    auto height = usual;
    while (height < fullCaptureHeight && keepsEverySection (height + 1))
        ++height;
    return height;
}
} // namespace korvath::ui
