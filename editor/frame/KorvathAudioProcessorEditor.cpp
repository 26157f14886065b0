#include "editor/KorvathAudioProcessorEditor.h"

#include "engine/processor/KorvathAudioProcessor.h"

KorvathAudioProcessorEditor::KorvathAudioProcessorEditor (KorvathAudioProcessor& processorToEdit)
    : juce::GenericAudioProcessorEditor (processorToEdit), processor (processorToEdit)
{
    setSize (560, 640);
}
