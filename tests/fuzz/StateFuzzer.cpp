#include "engine/processor/KorvathAudioProcessor.h"
#include "engine/state/StateXml.h"
#include "tests/fuzz/FuzzChecks.h"

#include <juce_events/juce_events.h>
#include <cstring>
#include <limits>

// setStateInformation on any bytes, with the size JUCE's VST3 wrapper would hand over for them. A refused
// block changes nothing; an accepted one leaves only finite, in-range values where the audio thread
// reads them; and what is saved after a load loads back to the same block (so a migration never runs
// twice over what a state holds).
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

/** JUCE 7's VST3 wrapper takes a block that ends with its private-data trailer (a 64-bit size, then
    "JUCEPrivateData") to hold that much private data before the trailer, unchecked, and hands over
    the rest as an int: for a crafted trailer, far more than the block holds. Any read past the
    fuzzer's input is then a fault that AddressSanitizer reports. */
int sizeTheVst3WrapperHandsOver (const std::uint8_t* data, size_t size)
{
    constexpr char identifier[] = "JUCEPrivateData";
    constexpr auto identifierLength = sizeof (identifier) - 1;
    if (size < identifierLength + 8 || std::memcmp (data + size - identifierLength, identifier, identifierLength) != 0)
        return (int) size;

    const auto claimed = juce::ByteOrder::littleEndianInt64 (data + size - identifierLength - 8);
    return (int) (std::uint32_t) ((std::uint64_t) size - (std::uint64_t) claimed - identifierLength - 16);
}

bool isAccepted (const std::uint8_t* data, int size)
{
    const auto xml = korvath::state::parseStateXml (data, size);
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
    const auto handed = sizeTheVst3WrapperHandsOver (data, size);
    processor.setStateInformation (data, handed);

    if (! isAccepted (data, handed))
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
