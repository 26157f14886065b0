/*
 * Loads older states that carry the legacy harm.advEnabled, harm.type and harm.drive elements and
 * checks what KorvathAudioProcessor makes of them: harm.mode, and the saturator's switch, type and
 * amount. The first test walks a table of such states, loading each into a fresh processor, and
 * requires the legacy ids to be gone from the live tree. The second test loads one migrated state,
 * changes every migrated value, and checks that two save and load cycles keep those later choices.
 */
#include "engine/params/ParameterIds.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/unit/StateTestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** An older state: the listed PARAM elements and a saturator amount of 70 %. */
juce::MemoryBlock olderState (std::initializer_list<std::pair<const char*, const char*>> elements)
{
    // sat.amount 70 is written after the listed elements, so a case that expects an amount other
    // than 70 shows that harm.drive replaced it. A drive of 0 leaves it at 70.
    juce::String text = "<KorvathState>";
    for (const auto& [id, value] : elements)
        text << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";
    text << "<PARAM id=\"sat.amount\" value=\"70\"/></KorvathState>";
    return korvath::test::wrapStateText (text);
}
} // namespace

TEST (StateMigration, OlderStatesAsATable)
{
    namespace ids = korvath::params::ids;
    using korvath::test::plainValue;

    const struct
    {
        const char* name;
        juce::MemoryBlock state;
        // Read together, the rows show that the switch turns the saturator on only when a type or
        // drive above 0 comes with it. Type 9 clamps to 4 and drive 500 clamps to 150. A
        // non-finite switch counts as off.
        float harmMode, satEnabled, satType, satAmount;
    } cases[] {
        { "no harm.mode: Normal", olderState ({}), 1, 0, 0, 70 },
        { "harm.mode kept", olderState ({ { "harm.mode", "0" } }), 0, 0, 0, 70 },
        { "switch on, type 3, drive 0", olderState ({ { "harm.advEnabled", "1" }, { "harm.type", "3" }, { "harm.drive", "0" } }), 1, 1, 3, 70 },
        { "switch on, drive 120", olderState ({ { "harm.advEnabled", "1" }, { "harm.drive", "120" } }), 1, 1, 0, 120 },
        { "switch off", olderState ({ { "harm.advEnabled", "0" }, { "harm.type", "3" }, { "harm.drive", "100" } }), 1, 0, 0, 70 },
        { "switch on, type and drive 0", olderState ({ { "harm.advEnabled", "1" }, { "harm.type", "0" }, { "harm.drive", "0" } }), 1, 0, 0, 70 },
        { "values beyond the ranges are clamped", olderState ({ { "harm.advEnabled", "1" }, { "harm.type", "9" }, { "harm.drive", "500" } }), 1, 1, 4, 150 },
        { "non-finite values count as absent", olderState ({ { "harm.advEnabled", "1" }, { "harm.type", "nan" }, { "harm.drive", "3" } }), 1, 1, 0, 3 },
        { "non-finite switch is off", olderState ({ { "harm.advEnabled", "inf" }, { "harm.type", "2" } }), 1, 0, 0, 70 },
        { "a later element overrides", olderState ({ { "harm.advEnabled", "1" }, { "harm.type", "2" }, { "harm.advEnabled", "0" } }), 1, 0, 0, 70 },
        { "legacy type with harm.mode", olderState ({ { "harm.mode", "0" }, { "harm.advEnabled", "1" }, { "harm.type", "1" } }), 0, 1, 1, 70 },
    };

    for (const auto& c : cases)
    {
        // A fresh processor per case keeps one case's loaded values from leaking into the next.
        KorvathAudioProcessor processor;
        korvath::test::loadState (processor, c.state);
        EXPECT_EQ (plainValue (processor, ids::harmMode()), c.harmMode) << c.name;
        EXPECT_EQ (plainValue (processor, ids::satEnabled()), c.satEnabled) << c.name;
        EXPECT_EQ (plainValue (processor, ids::satType()), c.satType) << c.name;
        EXPECT_EQ (plainValue (processor, ids::satAmount()), c.satAmount) << c.name;

        // With the legacy elements gone from the live tree, a later save cannot carry them back.
        for (const auto* legacy : { "harm.advEnabled", "harm.type", "harm.drive" })
            EXPECT_FALSE (processor.parameters.state.getChildWithProperty ("id", legacy).isValid()) << c.name << ": " << legacy;
    }
}

TEST (StateMigration, MigratedStateSavedAndLoadedKeepsTheUsersLaterChoices)
{
    namespace ids = korvath::params::ids;
    using korvath::test::plainValue;

    KorvathAudioProcessor processor;
    korvath::test::loadState (processor, olderState ({ { "harm.advEnabled", "1" }, { "harm.type", "3" }, { "harm.drive", "120" } }));
    ASSERT_EQ (plainValue (processor, ids::satType()), 3.0f);

    // The user then picks another curve, another amount, switches the saturator off and the mode back.
    processor.parameters.getParameter (ids::satType().getParamID())->setValueNotifyingHost (0.25f);
    processor.parameters.getParameter (ids::satAmount().getParamID())->setValueNotifyingHost (0.2f);
    processor.parameters.getParameter (ids::satEnabled().getParamID())->setValueNotifyingHost (0.0f);
    processor.parameters.getParameter (ids::harmMode().getParamID())->setValueNotifyingHost (0.0f);

    const auto saved = korvath::test::saveState (processor);
    EXPECT_FALSE (korvath::test::stateText (saved).contains ("harm.advEnabled"));

    // The first pass loads the block saved above. The second pass saves again from the original
    // processor, which the end of the first pass reloaded from the restored one.
    for (int reload = 0; reload < 2; ++reload)
    {
        KorvathAudioProcessor restored;
        korvath::test::loadState (restored, reload == 0 ? saved : korvath::test::saveState (processor));
        EXPECT_EQ (plainValue (restored, ids::satType()), 1.0f);
        EXPECT_EQ (plainValue (restored, ids::satAmount()), 30.0f);
        EXPECT_EQ (plainValue (restored, ids::satEnabled()), 0.0f);
        EXPECT_EQ (plainValue (restored, ids::harmMode()), 0.0f);
        // Feeding the restored state back means the second pass saves from a processor that has
        // itself been loaded from a migrated save.
        korvath::test::loadState (processor, korvath::test::saveState (restored));
    }
}
