/*
 * Maps the processor's JUCE parameters onto CLAP ids and plain values, and queues parameter
 * changes for the host. ParameterMap builds its list of (hashed id, parameter) entries once; each
 * lookup by id is a linear search. Values cross to the host in the parameter's own range, while
 * JUCE keeps them normalised from 0 to 1. ParameterChangeQueue stores changes in a fixed array
 * through a FIFO: push adds one change, and drainInto turns queued changes, in push order, into
 * param-value or gesture events on the host's output list.
 */
#include "clap/ClapParameters.h"

#include "engine/state/StateXml.h"

#include <cmath>
#include <cstring>

namespace korvath::clap
{
ParameterMap::ParameterMap (juce::AudioProcessor& processor)
    : bypass (processor.getBypassParameter())
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        jassert (ranged != nullptr);
        if (ranged != nullptr)
            entries.push_back ({ idFor (ranged->getParameterID()), ranged });
    }

    // Ids are hashes: a collision would make two parameters indistinguishable to the host.
    jassert (std::all_of (entries.begin(), entries.end(), [this] (const Entry& e)
                          { return indexOf (e.id) == (int) (&e - entries.data()); }));
}

Id ParameterMap::idFor (const juce::String& parameterId) noexcept
{
    return static_cast<Id> (parameterId.hashCode());
}

juce::RangedAudioParameter* ParameterMap::at (int index) const noexcept
{
    // The -1 that indexOf gives for an unknown id lands here and yields null, so callers of an
    // unknown id return false.
    return juce::isPositiveAndBelow (index, (int) entries.size()) ? entries[(size_t) index].parameter : nullptr;
}

Id ParameterMap::idAt (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) entries.size()) ? entries[(size_t) index].id : invalidId;
}

int ParameterMap::indexOf (Id id) const noexcept
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id == id)
            return (int) i;
    return -1;
}

double ParameterMap::plainValue (const juce::RangedAudioParameter& parameter) noexcept
{
    // For a linear range of 0 to 10, a normalised 0.25 gives 2.5.
    return (double) parameter.convertFrom0to1 (parameter.getValue());
}

bool ParameterMap::getInfo (std::uint32_t index, ParamInfo& info) const
{
    auto* parameter = at ((int) index);
    if (parameter == nullptr)
        return false;

    const auto& range = parameter->getNormalisableRange();
    info = {};
    info.id = entries[index].id;
    info.flags = paramIsAutomatable;
    if (parameter->isDiscrete() || parameter->isBoolean())
        info.flags |= paramIsStepped;
    if (parameter == bypass)
        info.flags |= paramIsBypass;
    info.cookie = nullptr;
    // The name is limited to nameSize - 1 characters, and copyToUTF8 also caps the bytes written
    // at nameSize.
    parameter->getName ((int) nameSize - 1).copyToUTF8 (info.name, nameSize);
    info.module[0] = '\0';
    info.min_value = (double) range.start;
    info.max_value = (double) range.end;
    info.default_value = (double) parameter->convertFrom0to1 (parameter->getDefaultValue());
    return true;
}

bool ParameterMap::getValue (Id id, double& value) const
{
    auto* parameter = at (indexOf (id));
    if (parameter == nullptr)
        return false;

    value = plainValue (*parameter);
    return true;
}

bool ParameterMap::valueToText (Id id, double value, char* buffer, std::uint32_t capacity) const
{
    auto* parameter = at (indexOf (id));
    if (parameter == nullptr || buffer == nullptr || capacity == 0 || ! std::isfinite (value))
        return false;

    // CLAP has no unit field, so the label travels with the text ("3.46 dB").
    auto text = parameter->getText (parameter->convertTo0to1 ((float) value), (int) capacity - 1);
    const auto label = parameter->getLabel();
    if (label.isNotEmpty())
        text << ' ' << label;

    text.copyToUTF8 (buffer, capacity);
    return true;
}

bool ParameterMap::textToValue (Id id, const char* text, double& value) const
{
    auto* parameter = at (indexOf (id));
    if (parameter == nullptr || text == nullptr)
        return false;

    const auto length = std::strlen (text);
    // Invalid UTF-8 is rejected before a juce::String is built from it.
    if (! korvath::state::isValidUtf8 (text, length))
        return false;

    const auto normalised = parameter->getValueForText (juce::String::fromUTF8 (text, (int) length).trim());
    // Clamping the normalised value means text beyond the range gives the nearest end instead of a
    // value outside it.
    value = (double) parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
    return true;
}

void ParameterMap::setFromHost (Id id, double plain) const
{
    auto* parameter = at (indexOf (id));
    if (parameter == nullptr || ! std::isfinite (plain))
        return;

    const auto& range = parameter->getNormalisableRange();
    // Clamped first, so 12 on a 0 to 10 range becomes 10 and then normalises to 1.
    const auto normalised = parameter->convertTo0to1 (juce::jlimit (range.start, range.end, (float) plain));
    // An unchanged value returns early, so listeners are not told about it again.
    if (normalised == parameter->getValue())
        return;

    parameter->setValue (normalised);
    // Listeners are told separately, after setValue has stored the value.
    parameter->sendValueChangedMessageToListeners (normalised);
}

void ParameterChangeQueue::push (const Change& change) noexcept
{
    const auto scope = fifo.write (1);
    // When the FIFO is full, the write block is empty and the change is dropped.
    if (scope.blockSize1 > 0)
        slots[(size_t) scope.startIndex1] = change;
}

void ParameterChangeQueue::drainInto (const OutputEvents& out) noexcept
{
    while (fifo.getNumReady() > 0)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        // Each loop reads a single change, so only the first block is used.
        fifo.prepareToRead (1, start1, size1, start2, size2);
        const auto& change = slots[(size_t) start1];

        bool pushed = false;
        if (change.kind == Change::Kind::value)
        {
            EventParamValue event {};
            // Time 0 places the event at the start of the block; the size tells the host which
            // struct follows the header.
            event.header = { (std::uint32_t) sizeof (EventParamValue), 0, coreEventSpaceId, eventParamValue, 0 };
            event.param_id = change.id;
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = change.value;
            pushed = out.try_push (&out, &event.header);
        }
        else
        {
            EventParamGesture event {};
            const auto type = change.kind == Change::Kind::gestureBegin ? eventParamGestureBegin : eventParamGestureEnd;
            event.header = { (std::uint32_t) sizeof (EventParamGesture), 0, coreEventSpaceId, (std::uint16_t) type, 0 };
            event.param_id = change.id;
            pushed = out.try_push (&out, &event.header);
        }

        if (! pushed)
            return;

        fifo.finishedRead (1);
    }
}
} // namespace korvath::clap
