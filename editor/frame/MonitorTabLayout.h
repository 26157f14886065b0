#pragma once

namespace korvath::ui
{
/** The height of the capture page docked below the monitor page on a monitor tab of that size.
    It takes its usual share, half the tab and at most 260 px, and grows towards the 340 px at
    which its per-note chart shows in full only while the monitor page above keeps everything it
    shows with the usual share: the waveform strip and HOLD, and a spectrum and a note map of at
    least 150 px each, so that neither loses its labels to the capture page. */
int capturePageHeight (int tabWidth, int tabHeight) noexcept;
} // namespace korvath::ui
