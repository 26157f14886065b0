#include "engine/processor/KorvathAudioProcessor.h"

#include "engine/learn/LearnedDataCodecs.h"
#include "engine/params/ParameterIds.h"
#include "engine/state/StateProperties.h"
#include "engine/state/StateXml.h"

#include <cmath>
#include <limits>

namespace korvath::state
{
namespace
{
constexpr auto stateType = "KorvathState";
constexpr auto parameterType = "PARAM";
constexpr auto stateVersionKey = "stateVersion";
constexpr auto learnAnalysisKey = "learnAnalysis";
constexpr auto appliedReferenceKey = "learnAppliedReference";
constexpr auto appliedEnvelopeKey = "learnAppliedEnvelope";
constexpr auto appliedCurveKey = "learnAppliedHarm";
constexpr auto chainOrderKey = "chainOrder";
constexpr auto autoRecordKey = "uiAutoRecord";
constexpr auto historySecondsKey = "prefHistorySeconds";
constexpr auto assumedSplKey = "prefAssumedSplAt0Dbfs";

constexpr double defaultHistorySeconds = 300.0;
constexpr double defaultAssumedSpl = 105.0;

// Parameters of older versions, read only by the migration.
constexpr auto legacyAdvancedEnabledId = "harm.advEnabled";
constexpr auto legacyTypeId = "harm.type";
constexpr auto legacyDriveId = "harm.drive";

/** A preference as the monitor takes it: clamped to its range in double precision, so that any stored
    number beyond it, however large, lands on the nearer end; NaN gives the default. */
float clampedPreference (double value, double low, double high, double fallback) noexcept
{
    return (float) (std::isnan (value) ? fallback : juce::jlimit (low, high, value));
}

float monitorHistorySeconds (double seconds) noexcept { return clampedPreference (seconds, 10.0, 3600.0, defaultHistorySeconds); }
float monitorAssumedSpl (double spl) noexcept { return clampedPreference (spl, 60.0, 130.0, defaultAssumedSpl); }

/** A stored preference unclamped, as the float the editor takes: held within single precision. */
float storedPreference (const juce::ValueTree& tree, const juce::Identifier& key, double fallback)
{
    constexpr auto largest = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-largest, largest, readDouble (tree, key, fallback));
}

struct LegacyValues
{
    bool hasHarmonicsMode = false;
    bool advancedEnabled = false;
    float type = 0.0f;
    float drive = 0.0f;
};

LegacyValues scanLegacyValues (const juce::XmlElement& root)
{
    LegacyValues legacy;
    for (auto* child : root.getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        const auto value = finiteFloatOr (child->getStringAttribute ("value").getDoubleValue(), 0.0f);
        if (id == params::ids::harmMode().getParamID())
            legacy.hasHarmonicsMode = true;
        else if (id == legacyAdvancedEnabledId)
            legacy.advancedEnabled = value > 0.5f;
        else if (id == legacyTypeId)
            legacy.type = value;
        else if (id == legacyDriveId)
            legacy.drive = value;
    }
    return legacy;
}

/** Every parameter value of a loaded tree becomes a finite number within its parameter's range before
    the parameters take it: they hand it to the audio thread, and JUCE's range conversion asserts on
    values outside the range. */
void sanitiseParameterValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    for (auto child : tree)
    {
        auto* parameter = child.hasType (parameterType) && child.hasProperty ("value")
                              ? parameters.getParameter (child.getProperty ("id").toString())
                              : nullptr;
        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto value = finiteFloatOr ((double) child.getProperty ("value"), range.convertFrom0to1 (parameter->getDefaultValue()));
        child.setProperty ("value", range.getRange().clipValue (value), nullptr);
    }
}

void setParameterPlain (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float plain)
{
    if (auto* parameter = parameters.getParameter (id))
    {
        const auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (range.getRange().clipValue (plain))));
    }
}

/** Older states without "harm.mode" get "Normal"; the older harmonics switch with a type or drive
    enables the saturator with them. The legacy elements are removed afterwards, so that a state saved
    after the migration does not migrate again over what the user has set since. */
void migrateLegacyParameters (juce::AudioProcessorValueTreeState& parameters, const LegacyValues& legacy)
{
    namespace ids = params::ids;

    if (! legacy.hasHarmonicsMode)
        if (auto* mode = parameters.getParameter (ids::harmMode().getParamID()))
            mode->setValueNotifyingHost (1.0f);

    if (legacy.advancedEnabled && (legacy.type > 0.5f || legacy.drive > 0.5f))
    {
        setParameterPlain (parameters, ids::satType().getParamID(), legacy.type);
        if (legacy.drive > 0.5f)
            setParameterPlain (parameters, ids::satAmount().getParamID(), legacy.drive);
        setParameterPlain (parameters, ids::satEnabled().getParamID(), 1.0f);
    }

    auto& tree = parameters.state;
    for (auto i = tree.getNumChildren(); --i >= 0;)
    {
        const auto id = tree.getChild (i).getProperty ("id").toString();
        if (id == legacyAdvancedEnabledId || id == legacyTypeId || id == legacyDriveId)
            tree.removeChild (i, nullptr);
    }
}

/** The sub synthesiser refuses an envelope with non-finite or out-of-range values; it then runs
    without one, as a reload of the recorded state would. */
bool applyEnvelopeOrClear (dsp::SubSynth& subSynth, const learn::LearnedEnvelope& envelope)
{
    if (subSynth.applyLearnedEnvelope (envelope))
        return true;
    subSynth.clearLearnedEnvelope();
    return false;
}
} // namespace
} // namespace korvath::state


void KorvathAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    using namespace korvath::state;
    auto state = parameters.copyState();
    state.setProperty (stateVersionKey, 1, nullptr);

    if (learn.hasAnalysis)
        state.setProperty (learnAnalysisKey, korvath::learn::learnResultToText (learn.analysis), nullptr);
    else if (learn.autoResultValid && isLearnedCorrectionApplied())
        state.setProperty (learnAnalysisKey, korvath::learn::learnResultToText (learn.autoResult), nullptr);
    else
        state.removeProperty (learnAnalysisKey, nullptr);

    // A state restore writes the order back; saving it always makes save, load, save give the same bytes.
    state.setProperty (chainOrderKey, getChainOrderText(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void KorvathAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool KorvathAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    using namespace korvath::state;
    const auto xml = parseStateXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType))
        return false;

    // A tag that differs only in case is accepted; the tree keeps its own type.
    xml->setTagName (stateType);
    const auto legacy = scanLegacyValues (*xml);

    auto loaded = juce::ValueTree::fromXml (*xml);
    sanitiseParameterValues (loaded, parameters);
    parameters.replaceState (loaded);
    migrateLegacyParameters (parameters, legacy);

    auto& tree = parameters.state;
    subSynth.referenceLevel.store (readNumber (tree, appliedReferenceKey, 0.0f));
    applyEnvelopeOrClear (subSynth, korvath::learn::envelopeFromText (tree.getProperty (appliedEnvelopeKey).toString()));

    const auto curve = korvath::learn::correctionCurveFromText (tree.getProperty (appliedCurveKey).toString());
    harmonics.applyCorrectionCurve (curve);
    presenceEq.applyCorrectionCurve (curve);

    learn.analysis = korvath::learn::learnResultFromText (tree.getProperty (learnAnalysisKey).toString());
    learn.hasAnalysis = learn.analysis.isUsable();

    setChainOrderText (tree.getProperty (chainOrderKey).toString());

    learn.autoRecordEnabled.store (readSwitch (tree, autoRecordKey, true));

    monitor.history.settings.windowSeconds = monitorHistorySeconds (readDouble (tree, historySecondsKey, defaultHistorySeconds));
    monitor.history.settings.assumedSplAt0Dbfs = monitorAssumedSpl (readDouble (tree, assumedSplKey, defaultAssumedSpl));
    return true;
}

float KorvathAudioProcessor::getHistorySeconds() const
{
    using namespace korvath::state;
    return storedPreference (parameters.state, historySecondsKey, defaultHistorySeconds);
}

void KorvathAudioProcessor::setHistorySeconds (float seconds)
{
    using namespace korvath::state;
    parameters.state.setProperty (historySecondsKey, seconds, nullptr);
    monitor.history.settings.windowSeconds = monitorHistorySeconds (seconds);
}

float KorvathAudioProcessor::getAssumedSplAt0Dbfs() const
{
    using namespace korvath::state;
    return storedPreference (parameters.state, assumedSplKey, defaultAssumedSpl);
}

void KorvathAudioProcessor::setAssumedSplAt0Dbfs (float spl)
{
    using namespace korvath::state;
    parameters.state.setProperty (assumedSplKey, spl, nullptr);
    monitor.history.settings.assumedSplAt0Dbfs = monitorAssumedSpl (spl);
}

void KorvathAudioProcessor::applyLearnedCorrection (float referenceLevel, const korvath::learn::LearnedEnvelope& envelope,
                                                    const korvath::learn::CorrectionCurve& curve)
{
    using namespace korvath::state;
    subSynth.referenceLevel.store (referenceLevel);
    const auto envelopeApplied = applyEnvelopeOrClear (subSynth, envelope);

    // The stages get the curve as the state keeps it, so that a reload sounds the same.
    const auto limitedCurve = korvath::learn::limitCorrectionCurve (curve);
    harmonics.applyCorrectionCurve (limitedCurve);
    presenceEq.applyCorrectionCurve (limitedCurve);

    auto& tree = parameters.state;
    tree.setProperty (appliedReferenceKey, (double) referenceLevel, nullptr);
    tree.setProperty (appliedEnvelopeKey, envelopeApplied ? korvath::learn::envelopeToText (envelope) : juce::String(), nullptr);
    tree.setProperty (appliedCurveKey, korvath::learn::correctionCurveToText (limitedCurve), nullptr);
}

void KorvathAudioProcessor::clearLearnedCorrection()
{
    using namespace korvath::state;
    subSynth.referenceLevel.store (0.0f);
    subSynth.clearLearnedEnvelope();
    harmonics.clearCorrectionCurve();
    presenceEq.clearCorrectionCurve();

    auto& tree = parameters.state;
    tree.setProperty (appliedReferenceKey, 0.0, nullptr);
    tree.setProperty (appliedEnvelopeKey, juce::String(), nullptr);
    tree.setProperty (appliedCurveKey, juce::String(), nullptr);
}

bool KorvathAudioProcessor::isLearnedCorrectionApplied() const
{
    return subSynth.referenceLevel.load() > 0.0f;
}
