#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvath::ui
{
class PresenceRebuildPanel;

/** The export dialog's result: writes what the capture holds now to the chosen file with the
    extension "kvmeas". When that rewrites the name onto a file that exists (capture.txt becomes an
    existing capture.kvmeas), the user is asked first. Nothing happens for a cancelled dialog. */
void writeMeasurementFile (PresenceRebuildPanel& page, const juce::FileChooser& chooser);
void writeMeasurementFile (PresenceRebuildPanel& page, const juce::File& chosen);

/** The import dialog's result: reads the file and hands a valid one to the capture service, then
    recomputes the page's targets and ends any result the message line still holds; a failure only
    reports. Nothing happens for a cancelled dialog. */
void importMeasurementFile (PresenceRebuildPanel& page, const juce::FileChooser& chooser);
void importMeasurementFile (PresenceRebuildPanel& page, const juce::File& chosen);

/** The file an export writes for a chosen name. */
juce::File measurementTarget (const juce::File& chosen);

/** True when writing the target would replace a file that the dialog never asked about. */
bool needsReplaceConfirmation (const juce::File& chosen, const juce::File& target);
} // namespace korvath::ui
