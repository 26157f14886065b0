#include "editor/capture/MeasurementDialogs.h"

#include "editor/capture/MeasurementTransfer.h"
#include "editor/capture/PresenceRebuildPanel.h"
#include "engine/processor/KorvathAudioProcessor.h"

namespace korvath::ui
{
juce::File measurementTarget (const juce::File& chosen)
{
    return chosen.withFileExtension ("kvmeas");
}

bool needsReplaceConfirmation (const juce::File& chosen, const juce::File& target)
{
    // The dialog has asked about the name it returned, not about the one the extension makes.
    return target != chosen && target.exists();
}

void writeMeasurementFile (PresenceRebuildPanel& page, const juce::FileChooser& chooser)
{
    writeMeasurementFile (page, chooser.getResult());
}

void writeMeasurementFile (PresenceRebuildPanel& page, const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    const auto target = measurementTarget (chosen);
    if (! needsReplaceConfirmation (chosen, target))
        return page.exportMeasurementTo (target);

    page.askToReplace (target);
}

void importMeasurementFile (PresenceRebuildPanel& page, const juce::FileChooser& chooser)
{
    importMeasurementFile (page, chooser.getResult());
}

void importMeasurementFile (PresenceRebuildPanel& page, const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    const auto outcome = importMeasurement (page.getProcessor().learn, chosen);
    if (outcome != ImportOutcome::imported)
        return page.showResultMessage (importMessage (outcome));

    // An earlier result still held (a failed import, say) must not stand beside the imported capture.
    page.recomputeTarget();
    page.endResultMessage();
    page.repaint();
}
} // namespace korvath::ui
