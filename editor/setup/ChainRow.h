#pragma once

#include "engine/stages/StageOrder.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <optional>

namespace korvath::ui
{
/** The five stages behind SUB that the chain row can move. */
constexpr int numMovableStages = dsp::numStages - 1;

/** The identifier of a stage's enable parameter; an unknown stage is judged by "sub.enabled". */
const juce::ParameterID& stageEnableParameter (int stageId);

/** What the chain row shows for one chain order. */
struct ChainRowState
{
    std::array<int, numMovableStages> stageIds {};
    /** Upper-cased stage names of slots 1 to 5. */
    std::array<juce::String, numMovableStages> names;
};

ChainRowState chainRowState (const dsp::ChainOrder& order);
ChainRowState chainRowState (const juce::String& chainOrderText);

/** The "<" of the first movable slot and the ">" of the last would move a stage out of the five. */
constexpr bool chainMoveAllowed (int index, int direction) noexcept
{
    return index >= 0 && index < numMovableStages && index + direction >= 0 && index + direction < numMovableStages;
}

/** The text to store after moving the stage of movable slot index by direction (-1 earlier, +1
    later); nothing when the move would leave the five movable slots. */
std::optional<juce::String> movedChainOrderText (const juce::String& chainOrderText, int index, int direction);
} // namespace korvath::ui
