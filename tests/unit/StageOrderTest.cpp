/*
 * Checks the stage order's text form, its packing into one integer and the names given to stage
 * ids, using the free functions from StageOrder.
 */
#include "engine/stages/StageOrder.h"

#include <gtest/gtest.h>

using namespace korvath::dsp;

TEST (StageOrder, NormalisesTextAsDocumented)
{
    struct Case { const char* given; const char* expected; };
    // The table expects sub first, with the named stages filling, in the order given, the slots
    // those stages hold by default: "comp, eq" puts comp in eq's slot and eq in comp's. Repeats,
    // empty items and unknown names, including capitals such as EQ, drop out, so "sat,sat,EQ,
    // harm" moves only sat and harm.
    const Case cases[] {
        { "", "sub,eq,harm,sat,wide,comp" },
        { "comp,wide", "sub,eq,harm,sat,comp,wide" },
        { "sub,comp", "sub,eq,harm,sat,wide,comp" },
        { "sat,sat,EQ, harm", "sub,eq,sat,harm,wide,comp" },
        { "wide,comp,sat,harm,eq", "sub,wide,comp,sat,harm,eq" },
        { "wide,comp,sat,harm,eq,sub", "sub,wide,comp,sat,harm,eq" },
        { "SUB,EQ,HARM", "sub,eq,harm,sat,wide,comp" },
        { "hello world", "sub,eq,harm,sat,wide,comp" },
        { "w ide,comp", "sub,eq,harm,sat,wide,comp" },
        { "  comp  ,,, eq ", "sub,comp,harm,sat,wide,eq" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (chainOrderToText (chainOrderFromText (c.given)), juce::String (c.expected)) << "given '" << c.given << "'";
}

TEST (StageOrder, PacksThreeBitFieldsPerSlot)
{
    EXPECT_EQ (packChainOrder (defaultChainOrder), 146049);
    EXPECT_EQ (unpackChainOrder (146049), defaultChainOrder);

    const ChainOrder reversed { sub, comp, wide, sat, harm, eq };
    EXPECT_EQ (unpackChainOrder (packChainOrder (reversed)), reversed);
    // 9 is binary 1001, so masking to three bits leaves 1 in the first slot, and the five zero
    // slots add nothing.
    EXPECT_EQ (packChainOrder ({ 9, 0, 0, 0, 0, 0 }), 1) << "fields are masked to three bits";
}

TEST (StageOrder, UnknownIdsGiveEmptyNames)
{
    // Ids 6 and 7 lie outside the stages and give empty names, but each keeps its comma, so the
    // text still has six items.
    EXPECT_EQ (chainOrderToText ({ sub, 6, eq, 7, harm, sat }), juce::String ("sub,,eq,,harm,sat"));
    EXPECT_STREQ (stageName (-1), "");
    EXPECT_STREQ (stageName (numStages), "");
    EXPECT_STREQ (stageName (comp), "comp");
}
