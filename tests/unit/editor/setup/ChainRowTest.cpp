/*
 * Tests the chain row helpers of the setup page: naming the five movable slots from a chain-order
 * text or a processor order, moving one slot by one place, and finding each stage's enable
 * parameter. The sub stage is never among the five, and every text shown, even an empty or partial
 * one, yields five names.
 */
#include "editor/setup/ChainRow.h"

#include "engine/params/ParameterIds.h"

#include <gtest/gtest.h>

namespace korvath::ui::chain_row_test
{
TEST (ChainRow, NamesTheFiveMovableSlotsOfAnyText)
{
    // Empty text gives the order eq, harm, sat, wide, comp; sub leads the text but never takes a
    // slot.
    struct Case { const char* text; std::array<const char*, 5> names; };
    const Case cases[] {
        { "sub,eq,harm,sat,wide,comp", { "EQ", "HARM", "SAT", "WIDE", "COMP" } },
        { "", { "EQ", "HARM", "SAT", "WIDE", "COMP" } },
        { "comp,wide,sat,harm,eq,sub", { "COMP", "WIDE", "SAT", "HARM", "EQ" } },
    };
    for (const auto& c : cases)
    {
        const auto row = chainRowState (c.text);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ (row.names[i], juce::String (c.names[i])) << c.text << " slot " << i + 1;
    }
    // The order the processor holds names its slots as its text does.
    const dsp::ChainOrder reversed { dsp::sub, dsp::comp, dsp::wide, dsp::sat, dsp::harm, dsp::eq };
    // Building from the order and from its text must agree in both the names and the stage ids.
    const auto fromOrder = chainRowState (reversed);
    const auto fromText = chainRowState (dsp::chainOrderToText (reversed));
    EXPECT_EQ (fromOrder.names, fromText.names);
    EXPECT_EQ (fromOrder.stageIds, fromText.stageIds);
    EXPECT_EQ (fromOrder.names[0], juce::String ("COMP"));
    EXPECT_EQ (chainRowState ("sat").stageIds, (std::array<int, 5> { korvath::dsp::eq, korvath::dsp::harm, korvath::dsp::sat,
                                                                        korvath::dsp::wide, korvath::dsp::comp }));
}

TEST (ChainRow, MovesSwapNeighboursAndNeverLeaveTheFiveSlots)
{
    // index counts the five slots, not sub, and direction is plus or minus 1. On the full text,
    // index 1 by +1 swaps harm and sat. "comp,wide" is first completed to sub, eq, harm, sat,
    // comp, wide before slots 0 and 1 swap. A move off either end, or from an index outside 0 to
    // 4, gives no text.
    struct Case { const char* text; int index, direction; const char* expected; };
    const Case cases[] {
        { "sub,eq,harm,sat,wide,comp", 1, +1, "sub,eq,sat,harm,wide,comp" },
        { "sub,eq,harm,sat,wide,comp", 1, -1, "sub,harm,eq,sat,wide,comp" },
        { "sub,eq,harm,sat,wide,comp", 3, +1, "sub,eq,harm,sat,comp,wide" },
        { "sub,eq,harm,sat,wide,comp", 4, -1, "sub,eq,harm,sat,comp,wide" },
        { "comp,wide", 0, +1, "sub,harm,eq,sat,comp,wide" },
        { "sub,eq,harm,sat,wide,comp", 0, -1, nullptr },
        { "sub,eq,harm,sat,wide,comp", 4, +1, nullptr },
        { "sub,eq,harm,sat,wide,comp", -1, +1, nullptr },
        { "sub,eq,harm,sat,wide,comp", 5, -1, nullptr },
    };
    for (const auto& c : cases)
    {
        // Each moved text lists all six stages with sub first.
        const auto moved = movedChainOrderText (c.text, c.index, c.direction);
        if (c.expected == nullptr)
            EXPECT_FALSE (moved.has_value()) << c.index << " by " << c.direction;
        else
            EXPECT_EQ (moved.value_or ("(none)"), juce::String (c.expected)) << c.index << " by " << c.direction;
    }
}

TEST (ChainRow, EveryStageIsJudgedByItsOwnEnableParameter)
{
    namespace ids = korvath::params::ids;
    EXPECT_EQ (stageEnableParameter (korvath::dsp::eq).getParamID(), ids::presenceEnabled().getParamID());
    EXPECT_EQ (stageEnableParameter (korvath::dsp::sub).getParamID(), ids::subEnabled().getParamID());
    EXPECT_EQ (stageEnableParameter (korvath::dsp::harm).getParamID(), ids::harmEnabled().getParamID());
    EXPECT_EQ (stageEnableParameter (korvath::dsp::wide).getParamID(), ids::wideEnabled().getParamID());
    EXPECT_EQ (stageEnableParameter (korvath::dsp::comp).getParamID(), ids::compEnabled().getParamID());
    EXPECT_EQ (stageEnableParameter (korvath::dsp::sat).getParamID(), ids::satEnabled().getParamID());
    // An id outside the six falls back to the sub stage's parameter, and eq is judged by the
    // presence parameter.
    EXPECT_EQ (stageEnableParameter (6).getParamID(), ids::subEnabled().getParamID());
}
} // namespace korvath::ui::chain_row_test
