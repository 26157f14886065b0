/*
 * Links the setup page's chain row to the engine's stage order. It maps stage ids to their enable
 * parameters, turns a stored order into the ids and names the row shows, and produces the text to
 * store after moving one stage. Order slot 0 is never read or moved here; movable index i always
 * maps to order slot i + 1.
 */
#include "editor/setup/ChainRow.h"

#include "editor/look/Fonts.h"
#include "engine/params/ParameterIds.h"

namespace korvath::ui
{
const juce::ParameterID& stageEnableParameter (int stageId)
{
    namespace ids = params::ids;
    switch (stageId)
    {
        case dsp::eq:   return ids::presenceEnabled();
        case dsp::harm: return ids::harmEnabled();
        case dsp::wide: return ids::wideEnabled();
        case dsp::comp: return ids::compEnabled();
        case dsp::sat:  return ids::satEnabled();
        // Every id not listed above falls back to the sub enable parameter.
        default:        return ids::subEnabled();
    }
}

ChainRowState chainRowState (const dsp::ChainOrder& order)
{
    // The engine's own names, so the row never keeps a second name table.
    ChainRowState state;
    for (int i = 0; i < numMovableStages; ++i)
    {
        // Shifted by one because slot 0 of the order is not part of the row.
        state.stageIds[(size_t) i] = order[(size_t) i + 1];
        state.names[(size_t) i] = toUpper (dsp::stageName (state.stageIds[(size_t) i]));
    }
    return state;
}

ChainRowState chainRowState (const juce::String& chainOrderText)
{
    return chainRowState (dsp::chainOrderFromText (chainOrderText));
}

std::optional<juce::String> movedChainOrderText (const juce::String& chainOrderText, int index, int direction)
{
    if (! chainMoveAllowed (index, direction))
        return std::nullopt;

    auto order = dsp::chainOrderFromText (chainOrderText);
    // Both indices were checked by chainMoveAllowed, so the swap stays inside slots 1 to
    // numMovableStages; index 0 with direction +1 swaps order slots 1 and 2.
    std::swap (order[(size_t) index + 1], order[(size_t) (index + direction) + 1]);
    return dsp::chainOrderToText (order);
}
} // namespace korvath::ui
