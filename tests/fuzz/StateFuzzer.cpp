#include "engine/processor/KorvathAudioProcessor.h"
#include "engine/state/StateXml.h"
#include "tests/fuzz/FuzzChecks.h"

#include <juce_events/juce_events.h>
#include <limits>

// setStateInformation on any bytes. A refused block changes nothing; an accepted one leaves only finite,
// in-range values where the audio thread reads them; and what is saved after a load loads back to the
// same block (so a migration never runs twice over what a state holds).
namespace
{
// Both live until the process ends and are never destroyed: JUCE's shutdown at exit would run after
// the statics it registers with have been destroyed.
KorvathAudioProcessor& fuzzedProcessor()
{
    static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    static auto* processor = new KorvathAudioProcessor();
    juce::ignoreUnused (initialiser);
    return *processor;
}

juce::MemoryBlock saved (KorvathAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

bool isAccepted (const std::uint8_t* data, size_t size)
{
    const auto xml = korvath::state::parseStateXml (data, (int) size);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase ("KorvathState");
}

void checkAudioThreadValues (KorvathAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto raw = processor.parameters.getRawParameterValue (ranged->getParameterID())->load();
        const auto range = ranged->getNormalisableRange().getRange();
        KORVATH_FUZZ_CHECK (std::isfinite (raw) && raw >= range.getStart() && raw <= range.getEnd());
    }

    auto used = 0;
    const auto order = korvath::dsp::unpackChainOrder (processor.chainOrderPacked.load());
    KORVATH_FUZZ_CHECK (order[0] == korvath::dsp::StageId::sub);
    for (auto id : order)
    {
        KORVATH_FUZZ_CHECK (id >= 0 && id <= 5);
        used |= 1 << id;
    }
    KORVATH_FUZZ_CHECK (used == 63);

    KORVATH_FUZZ_CHECK (std::isfinite (processor.subSynth.referenceLevel.load()));
    const auto& settings = processor.monitor.history.settings;
    KORVATH_FUZZ_CHECK (settings.windowSeconds >= 10.0f && settings.windowSeconds <= 3600.0f);
    KORVATH_FUZZ_CHECK (settings.assumedSplAt0Dbfs >= 60.0f && settings.assumedSplAt0Dbfs <= 130.0f);
    KORVATH_FUZZ_CHECK (std::isfinite (processor.getHistorySeconds()) && std::isfinite (processor.getAssumedSplAt0Dbfs()));
    korvath::fuzz::checkLearnResult (processor.learn.analysis);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    auto& processor = fuzzedProcessor();
    const auto before = saved (processor);
    processor.setStateInformation (data, (int) size);

    if (! isAccepted (data, size))
    {
        KORVATH_FUZZ_CHECK (saved (processor) == before);
        return 0;
    }

    checkAudioThreadValues (processor);

    const auto once = saved (processor);
    processor.setStateInformation (once.getData(), (int) once.getSize());
    KORVATH_FUZZ_CHECK (saved (processor) == once);
    return 0;
}
