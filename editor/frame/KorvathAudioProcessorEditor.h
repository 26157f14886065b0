#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KorvathAudioProcessor;

/** The plug-in window; until the product's own pages are in, it shows every parameter. */
class KorvathAudioProcessorEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit KorvathAudioProcessorEditor (KorvathAudioProcessor& processorToEdit);

    KorvathAudioProcessor& processor;
};
