/*
 * Converts a stage chain order to and from comma-separated stage names. Parsing accepts any text
 * and always yields all six stages exactly once, with sub first. Movable stages the text omits are
 * filled in at their positions from the default order.
 */
#include "engine/stages/StageOrder.h"

namespace korvath::dsp
{
namespace
{
// Indexed by StageId, so each entry must stay in enum order.
constexpr const char* stageNames[numStages] { "eq", "sub", "harm", "wide", "comp", "sat" };
constexpr std::array<int, 5> defaultMovableOrder { eq, harm, sat, wide, comp };
} // namespace

const char* stageName (int stageId) noexcept
{
    return stageId >= 0 && stageId < numStages ? stageNames[stageId] : "";
}

juce::String chainOrderToText (const ChainOrder& order)
{
    juce::StringArray names;
    for (auto id : order)
        names.add (stageName (id));
    return names.joinIntoString (",");
}

ChainOrder chainOrderFromText (const juce::String& text)
{
    std::array<bool, numStages> used {};
    std::array<int, 5> movable {};
    int count = 0;

    juce::StringArray tokens;
    tokens.addTokens (text, ",", "");

    for (const auto& rawToken : tokens)
    {
        const auto token = rawToken.trim();
        for (int id = 0; id < numStages; ++id)
        {
            // Skipping ids already used drops duplicate tokens; unknown tokens match nothing and
            // are ignored.
            if (used[(size_t) id] || token != stageNames[id])
                continue;

            used[(size_t) id] = true;
            // sub is always placed first later, wherever it appears in the text.
            if (id != sub)
                movable[(size_t) count++] = id;
            break;
        }
    }

    for (int j = 0; j < (int) defaultMovableOrder.size(); ++j)
    {
        const auto pos = defaultMovableOrder[(size_t) j];
        if (used[(size_t) pos])
            continue;

        // A missing stage goes to its default index, clamped to the list so far. For "comp,eq",
        // harm, sat and wide insert at 1, 2 and 3, giving sub,comp,harm,sat,wide,eq.
        const auto at = juce::jmin (count, j);
        for (int k = count; k > at; --k)
            movable[(size_t) k] = movable[(size_t) k - 1];
        movable[(size_t) at] = pos;
        ++count;
    }

    ChainOrder order { sub };
    for (int k = 0; k < 5; ++k)
        order[(size_t) k + 1] = movable[(size_t) k];
    return order;
}
} // namespace korvath::dsp
