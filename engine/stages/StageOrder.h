#pragma once

#include <juce_core/juce_core.h>
#include <array>

namespace korvath::dsp
{
enum StageId : int
{
    eq = 0,
    sub = 1,
    harm = 2,
    wide = 3,
    comp = 4,
    sat = 5
};

constexpr int numStages = 6;

using ChainOrder = std::array<int, numStages>;

/** sub, eq, harm, sat, wide, comp */
constexpr ChainOrder defaultChainOrder { sub, eq, harm, sat, wide, comp };

constexpr int packChainOrder (const ChainOrder& order) noexcept
{
    int word = 0;
    for (int k = 0; k < numStages; ++k)
        word |= (order[(size_t) k] & 7) << (3 * k);
    return word;
}

constexpr ChainOrder unpackChainOrder (int word) noexcept
{
    ChainOrder order {};
    for (int k = 0; k < numStages; ++k)
        order[(size_t) k] = (word >> (3 * k)) & 7;
    return order;
}

constexpr int defaultChainOrderPacked = packChainOrder (defaultChainOrder);
static_assert (defaultChainOrderPacked == 146049);

/** The lower-case name the chain-order text uses for a stage; empty for an id outside 0..5. */
const char* stageName (int stageId) noexcept;

/** The stage names joined by ","; an id outside 0..5 contributes an empty name. */
juce::String chainOrderToText (const ChainOrder& order);

/** Normalises any text to a permutation with sub first; never fails. */
ChainOrder chainOrderFromText (const juce::String& text);
} // namespace korvath::dsp
