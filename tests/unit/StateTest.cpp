/*
 * Tests how KorvathAudioProcessor saves and restores its state: round trips into fresh and same
 * instances, the binary XML layout, which learned analysis and correction are kept, and how
 * preferences and parameter values are clamped or replaced when out of range. Rejected, truncated,
 * random and over-long blocks must leave the saved state byte for byte as it was. On platforms
 * other than Windows, a guard page checks that no read passes the block's end. The last tests
 * drive parseXmlText and isValidUtf8 directly, and setEverything and the small helpers build the
 * states most tests start from.
 */
#include "engine/learn/LearnedDataCodecs.h"
#include "engine/params/ParameterIds.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "engine/state/StateXml.h"
#include "tests/support/CraftedStates.h"
#include "tests/unit/StateTestSupport.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#if ! JUCE_WINDOWS
 #include <sys/mman.h>
 #include <unistd.h>
#endif

namespace
{
using korvath::test::loadState;
using korvath::test::plainValue;
using korvath::test::saveState;
using korvath::test::stateText;
using korvath::test::wrapStateText;
namespace ids = korvath::params::ids;

/** A processor with something set everywhere the state reaches. */
void setEverything (KorvathAudioProcessor& processor)
{
    // Each value is 0.37 plus 0.29 per index, wrapped into 0 to 1, which spreads the values out:
    // indices 0 to 3 give 0.37, 0.66, 0.95 and about 0.24. Two-step parameters, and values within
    // 0.1 of the default, are sent to the end farther from the default. This lets the round-trip
    // test require every parameter to differ from its default.
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        auto value = std::fmod (0.37f + 0.29f * (float) i, 1.0f);
        if (parameter->getNumSteps() == 2 || std::abs (value - parameter->getDefaultValue()) < 0.1f)
            value = parameter->getDefaultValue() < 0.5f ? 1.0f : 0.0f;
        parameter->setValueNotifyingHost (value);
    }

    // Normalised on set, this order reads back as "sub,comp,wide,sat,harm,eq", the text the
    // round-trip test expects.
    processor.setChainOrderText ("comp,wide,sat,harm,eq");
    // The reference level 0.125 is what later tests read back from subSynth to see whether a state
    // replaced it.
    processor.applyLearnedCorrection (0.125f, korvath::test::makeTestEnvelope(), korvath::test::makeTestCorrectionCurve());
    processor.learn.analysis = korvath::test::makeTestLearnResult();
    processor.learn.hasAnalysis = true;
    processor.learn.autoRecordEnabled = false;
    // Both the flag and the tree's uiAutoRecord property are set to off, and the round trip
    // expects the restored flag to be off.
    processor.parameters.state.setProperty ("uiAutoRecord", 0, nullptr);
    // 900 seconds and 85 dB lie inside the monitor's ranges of 10 to 3600 and 60 to 130 shown by
    // the preference test, so the restored monitor settings equal the stored values.
    processor.setHistorySeconds (900.0f);
    processor.setAssumedSplAt0Dbfs (85.0f);
}

// A missing property gives a void var whose text is empty, which the clearing test relies on.
juce::String stateProperty (KorvathAudioProcessor& processor, const char* key)
{
    return processor.parameters.state.getProperty (key).toString();
}

// The state holds no PARAM elements, only the one attribute on the root, so each test that uses it
// sees how a single root attribute is read.
juce::MemoryBlock stateWithRootAttribute (const juce::String& key, const juce::String& value)
{
    return wrapStateText ("<KorvathState " + key + "=\"" + value + "\"/>");
}
} // namespace

TEST (State, RoundTripIntoASecondProcessor)
{
    KorvathAudioProcessor source;
    setEverything (source);
    const auto saved = saveState (source);

    KorvathAudioProcessor restored;
    loadState (restored, saved);

    const auto& a = source.getParameters();
    // 33 is the parameter count, also checked as the number of PARAM elements in the byte-layout
    // test.
    ASSERT_EQ (a.size(), 33);
    for (int i = 0; i < a.size(); ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (a[i]);
        const auto id = parameter->getParameterID();
        EXPECT_EQ (restored.parameters.getRawParameterValue (id)->load(), source.parameters.getRawParameterValue (id)->load()) << id;
        // Requiring each value to differ from its default shows that the equality above came from
        // the state, not from two processors both left at defaults.
        EXPECT_NE (source.parameters.getRawParameterValue (id)->load(),
                   parameter->convertFrom0to1 (parameter->getDefaultValue())) << id << " keeps its default";
    }

    EXPECT_EQ (restored.getChainOrderText(), "sub,comp,wide,sat,harm,eq");
    // The packed form must agree as well as the text.
    EXPECT_EQ (restored.chainOrderPacked.load(), source.chainOrderPacked.load());

    EXPECT_TRUE (restored.isLearnedCorrectionApplied());
    EXPECT_EQ (restored.subSynth.referenceLevel.load(), 0.125f);
    // The envelope is compared through the codec's own text, so every field the codec writes must
    // survive the round trip.
    EXPECT_EQ (stateProperty (restored, "learnAppliedEnvelope"), korvath::learn::envelopeToText (korvath::test::makeTestEnvelope()));
    EXPECT_EQ (stateProperty (restored, "learnAppliedHarm"), stateProperty (source, "learnAppliedHarm"));
    EXPECT_TRUE (restored.presenceEq.getUiState().curveValid);

    EXPECT_TRUE (restored.learn.hasAnalysis);
    EXPECT_EQ (korvath::learn::learnResultToText (restored.learn.analysis),
               korvath::learn::learnResultToText (korvath::test::makeTestLearnResult()));
    EXPECT_FALSE (restored.learn.autoRecordEnabled.load());

    EXPECT_EQ (restored.getHistorySeconds(), 900.0f);
    EXPECT_EQ (restored.monitor.history.settings.windowSeconds, 900.0f);
    EXPECT_EQ (restored.getAssumedSplAt0Dbfs(), 85.0f);
    EXPECT_EQ (restored.monitor.history.settings.assumedSplAt0Dbfs, 85.0f);

    // Saving what was restored gives the same block again.
    EXPECT_EQ (saveState (restored), saved);
}

TEST (State, SaveLoadSaveGivesTheSameBytesFromDefaultsAndRandomParameters)
{
    // Seed 16 gives the same random parameter values every time, so a failing run can be repeated.
    // Run 0 keeps every default.
    std::mt19937 rng (16);
    for (int run = 0; run < 12; ++run)
    {
        KorvathAudioProcessor source;
        if (run > 0)
            for (auto* parameter : source.getParameters())
                parameter->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));

        const auto first = saveState (source);
        KorvathAudioProcessor restored;
        // restoreState reports whether the block was taken, and only an accepted block is
        // compared.
        ASSERT_TRUE (restored.restoreState (first.getData(), (int) first.getSize()));
        // On failure both texts are printed so the differing attribute can be found.
        EXPECT_EQ (saveState (restored), first) << "run " << run << ": " << stateText (first) << "\n" << stateText (saveState (restored));

        // Into the instance it came from, too.
        ASSERT_TRUE (source.restoreState (first.getData(), (int) first.getSize()));
        EXPECT_EQ (saveState (source), first) << "run " << run;
    }
}

TEST (State, ByteLayoutIsJucesBinaryXmlWithOneParamPerParameter)
{
    KorvathAudioProcessor processor;
    // A normalised 1.0 puts wide.mode at its top value, 2, as checked below.
    processor.parameters.getParameter ("wide.mode")->setValueNotifyingHost (1.0f);
    const auto block = saveState (processor);
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());

    // Eight header bytes and a terminating zero mean that any valid block is longer than 9 bytes.
    ASSERT_GT (block.getSize(), 9u);
    // The first four bytes are the magic number of JUCE's binary XML, read little-endian.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The stored length counts the text alone. The block is eight header bytes, the text and one
    // zero, so a 100-byte block stores 91.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (std::uint32_t) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = stateText (block);
    EXPECT_FALSE (text.containsChar ('\n'));
    const auto xml = korvath::state::parseXmlText (text.toRawUTF8(), text.getNumBytesAsUTF8());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KorvathState");
    // stateVersion is written into the saved text only.
    EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "1");
    // With no analysis held, no learnAnalysis attribute is written.
    EXPECT_FALSE (xml->hasAttribute ("learnAnalysis"));

    EXPECT_EQ (xml->getNumChildElements(), 33);
    juce::StringArray seen;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        const auto id = child->getStringAttribute ("id");
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        EXPECT_EQ ((float) child->getDoubleAttribute ("value"), processor.parameters.getRawParameterValue (id)->load()) << id;
        seen.addIfNotAlreadyThere (id);
    }
    // Counting distinct ids rules out one parameter written twice while another is missing.
    EXPECT_EQ (seen.size(), 33);
    EXPECT_EQ (xml->getChildByAttribute ("id", "wide.mode")->getDoubleAttribute ("value", -1.0), 2.0);
    // Untouched parameters are saved at their defaults, here 0 and 80 in plain units.
    EXPECT_EQ (xml->getChildByAttribute ("id", "sub.enabled")->getDoubleAttribute ("value", -1.0), 0.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "sub.amount")->getDoubleAttribute ("value", -1.0), 80.0);

    // Saving leaves the live tree as it was.
    EXPECT_FALSE (processor.parameters.state.hasProperty ("stateVersion"));
}

TEST (State, LearnedAnalysisSavedIsTheManualOneOrAnAppliedAutomaticOne)
{
    auto manual = korvath::test::makeTestLearnResult();
    auto automatic = manual;
    // 30 seconds, against the manual result's 12.5, lets the restored analyzedSeconds tell which
    // result was saved.
    automatic.analyzedSeconds = 30.0;

    enum class Saved { manualResult, automaticResult, none };
    // The manual result is saved whenever hasAnalysis is set. Without it, the automatic result is
    // saved only when it is valid and a correction is applied. Otherwise nothing is saved.
    const struct { bool hasAnalysis, autoValid, applied; Saved expected; } cases[] {
        { true, true, true, Saved::manualResult },
        { true, false, false, Saved::manualResult },
        { false, true, true, Saved::automaticResult },
        { false, true, false, Saved::none },
        { false, false, true, Saved::none },
    };

    for (const auto& c : cases)
    {
        KorvathAudioProcessor source;
        source.learn.analysis = manual;
        source.learn.hasAnalysis = c.hasAnalysis;
        source.learn.autoResult = automatic;
        source.learn.autoResultValid = c.autoValid;
        if (c.applied)
            source.applyLearnedCorrection (0.2f, {}, {});

        const auto saved = saveState (source);
        KorvathAudioProcessor restored;
        // The restored processor already holds the manual result, so the cases that save nothing
        // show that loading clears it, down to analyzedSeconds 0.
        restored.learn.analysis = manual;
        restored.learn.hasAnalysis = true;
        loadState (restored, saved);

        EXPECT_EQ (restored.learn.hasAnalysis, c.expected != Saved::none);
        const auto expectedSeconds = c.expected == Saved::manualResult ? 12.5 : c.expected == Saved::automaticResult ? 30.0 : 0.0;
        EXPECT_EQ (restored.learn.analysis.analyzedSeconds, expectedSeconds);
        // An automatic result is never restored as one; at most it comes back as the analysis.
        EXPECT_FALSE (restored.learn.autoResultValid);
        // learnAnalysis goes into the saved copy, never into the source's live tree.
        EXPECT_FALSE (source.parameters.state.hasProperty ("learnAnalysis"));
    }

    // An analysis that is not usable does not count as one.
    KorvathAudioProcessor restored;
    auto unusable = manual;
    // A reference level of 0 makes the result unusable. It is still read into analysis, keeping
    // its 12.5 seconds, but hasAnalysis stays false.
    unusable.referenceLevel = 0.0f;
    loadState (restored, stateWithRootAttribute ("learnAnalysis", korvath::learn::learnResultToText (unusable)));
    EXPECT_FALSE (restored.learn.hasAnalysis);
    EXPECT_EQ (restored.learn.analysis.analyzedSeconds, 12.5);
}

TEST (State, PreferencesAreClampedForTheMonitorAndKeptAsStored)
{
    // Numbers are read in double precision and clamped, however far beyond the range; the stored value
    // the editor reads is held within single precision.
    constexpr auto largest = std::numeric_limits<float>::max();
    // The monitor clamps history to 10 through 3600 seconds and the level to 60 through 130 dB.
    // The stored value keeps what was read, capped at the float maximum. "abc" reads as 0, which
    // is stored as 0 and clamped to 10 for the monitor. NaN gives the defaults of 300 and 105 to
    // both.
    const struct { const char* key; const char* text; float monitor, stored; } cases[] {
        { "prefHistorySeconds", "5", 10.0f, 5.0f }, { "prefHistorySeconds", "60", 60.0f, 60.0f },
        { "prefHistorySeconds", "5000", 3600.0f, 5000.0f }, { "prefHistorySeconds", "abc", 10.0f, 0.0f },
        { "prefHistorySeconds", "nan", 300.0f, 300.0f }, { "prefHistorySeconds", "inf", 3600.0f, largest },
        { "prefHistorySeconds", "-inf", 10.0f, -largest }, { "prefHistorySeconds", "1e300", 3600.0f, largest },
        { "prefHistorySeconds", "1e308", 3600.0f, largest }, { "prefHistorySeconds", "1e39", 3600.0f, largest },
        { "prefHistorySeconds", "-1e308", 10.0f, -largest },
        { "prefAssumedSplAt0Dbfs", "50", 60.0f, 50.0f }, { "prefAssumedSplAt0Dbfs", "95", 95.0f, 95.0f },
        { "prefAssumedSplAt0Dbfs", "200", 130.0f, 200.0f }, { "prefAssumedSplAt0Dbfs", "nan", 105.0f, 105.0f },
        { "prefAssumedSplAt0Dbfs", "1e308", 130.0f, largest }, { "prefAssumedSplAt0Dbfs", "-1e308", 60.0f, -largest },
    };
    for (const auto& c : cases)
    {
        KorvathAudioProcessor processor;
        loadState (processor, stateWithRootAttribute (c.key, c.text));
        const auto history = juce::String (c.key) == "prefHistorySeconds";
        const auto& settings = processor.monitor.history.settings;
        EXPECT_EQ (history ? settings.windowSeconds : settings.assumedSplAt0Dbfs, c.monitor) << c.key << " " << c.text;
        EXPECT_EQ (history ? processor.getHistorySeconds() : processor.getAssumedSplAt0Dbfs(), c.stored) << c.key << " " << c.text;
    }

    KorvathAudioProcessor processor;
    EXPECT_EQ (processor.getHistorySeconds(), 300.0f);
    EXPECT_EQ (processor.getAssumedSplAt0Dbfs(), 105.0f);
    // The setters follow the same rules as loading: 5 is kept as set but the monitor uses 10, and
    // NaN gives the monitor its default of 300.
    processor.setHistorySeconds (5.0f);
    EXPECT_EQ (processor.getHistorySeconds(), 5.0f);
    EXPECT_EQ (processor.monitor.history.settings.windowSeconds, 10.0f);
    processor.setHistorySeconds (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (processor.monitor.history.settings.windowSeconds, 300.0f);
    processor.setAssumedSplAt0Dbfs (200.0f);
    EXPECT_EQ (processor.getAssumedSplAt0Dbfs(), 200.0f);
    EXPECT_EQ (processor.monitor.history.settings.assumedSplAt0Dbfs, 130.0f);
}

TEST (State, NonFiniteAndOutOfRangeValuesNeverReachTheAudioThread)
{
    // "1e300" lies beyond float and is treated like infinity, giving sub.amount's default of 80,
    // whereas 500 and -3 are clamped to 150 and 0. Switches and choices are clamped too:
    // sub.enabled 2 gives 1 and wide.mode -1 gives 0.
    const struct { const char* id; const char* text; float expected; } values[] {
        { "sub.amount", "nan", 80.0f }, { "sub.amount", "inf", 80.0f }, { "sub.amount", "-inf", 80.0f },
        { "sub.amount", "1e300", 80.0f }, { "sub.amount", "500", 150.0f }, { "sub.amount", "-3", 0.0f },
        { "sub.amount", "120", 120.0f }, { "sub.octave", "7", 2.0f }, { "sub.octave", "NaN", 0.0f },
        { "global.outputGain", "abc", 0.0f }, { "sub.enabled", "2", 1.0f }, { "wide.mode", "-1", 0.0f },
    };
    for (const auto& v : values)
    {
        KorvathAudioProcessor processor;
        loadState (processor, wrapStateText (juce::String ("<KorvathState><PARAM id=\"") + v.id + "\" value=\"" + v.text + "\"/></KorvathState>"));
        EXPECT_EQ (processor.parameters.getRawParameterValue (v.id)->load(), v.expected) << v.id << " = " << v.text;
    }

    const struct { const char* text; float reference; } references[] {
        { "0.25", 0.25f }, { "inf", 0.0f }, { "nan", 0.0f }, { "abc", 0.0f }, { "1e300", 0.0f }, { "-1", -1.0f },
    };
    for (const auto& r : references)
    {
        KorvathAudioProcessor processor;
        // A reference of 0.5 is applied first, so each case shows the loaded value replacing it.
        processor.applyLearnedCorrection (0.5f, {}, {});
        loadState (processor, stateWithRootAttribute ("learnAppliedReference", r.text));
        EXPECT_EQ (processor.subSynth.referenceLevel.load(), r.reference) << r.text;
        // Only a positive reference counts as an applied correction, so -1 is stored yet reports
        // none. Non-finite, out-of-range and unparsable text all give 0.
        EXPECT_EQ (processor.isLearnedCorrectionApplied(), r.reference > 0.0f) << r.text;
    }
}

TEST (State, RejectedBlocksChangeNothing)
{
    KorvathAudioProcessor processor;
    setEverything (processor);
    // Every block below is compared against these bytes, so a partial load by any of them shows
    // up.
    const auto before = saveState (processor);

    std::vector<std::pair<std::string, juce::MemoryBlock>> blocks;
    // The list covers an empty block, foreign and near-miss root tags, XML without the binary
    // wrapper, malformed XML, an entity defined in terms of itself, and 10000 levels of nesting,
    // far past the depth of 32 that the XML tests accept.
    blocks.push_back ({ "empty", {} });
    blocks.push_back ({ "another plug-in", wrapStateText ("<OtherPluginState gain=\"1\"><PARAM id=\"sub.amount\" value=\"1\"/></OtherPluginState>") });
    blocks.push_back ({ "longer root tag", wrapStateText ("<KorvathStateX/>") });
    blocks.push_back ({ "shorter root tag", wrapStateText ("<Korvath/>") });
    blocks.push_back ({ "plain XML without the wrapper", juce::MemoryBlock ("<KorvathState/>", 15) });
    blocks.push_back ({ "unclosed root", wrapStateText ("<KorvathState prefHistorySeconds=\"60\">") });
    blocks.push_back ({ "mismatched closing tag", wrapStateText ("<KorvathState><PARAM id=\"a\" value=\"1\"></KorvathState>") });
    blocks.push_back ({ "character reference at the end", wrapStateText ("<KorvathState a=\"&#x") });
    blocks.push_back ({ "self-referencing entity", wrapStateText ("<!DOCTYPE KorvathState [<!ENTITY a \"x&a;\">]><KorvathState prefHistorySeconds=\"&a;\"/>") });
    blocks.push_back ({ "deep nesting", wrapStateText ("<KorvathState>" + juce::String::repeatedString ("<a>", 10000) + "</KorvathState>") });

    auto otherMagic = before;
    // Flipping the lowest bit of the first byte changes the magic number and leaves the rest of a
    // valid state untouched.
    static_cast<char*> (otherMagic.getData())[0] ^= 1;
    blocks.push_back ({ "other magic", otherMagic });

    // The wrapper's magic followed by bytes that are not UTF-8.
    const std::uint8_t notUtf8[] { 0x56, 0x43, 0x32, 0x21, 0x08, 0, 0, 0, '<', 0xc3, 0x28, 0xff, 0xfe, 0xe2, 0x82, '>' };
    blocks.push_back ({ "not UTF-8", juce::MemoryBlock (notUtf8, sizeof (notUtf8)) });

    // The stored length is overwritten with 0, -8 and the int maximum. For the last, the block is
    // cut to 200 bytes so the length claims far more than exists.
    for (const auto length : { 0, -8, 0x7fffffff })
    {
        auto badLength = before;
        reinterpret_cast<std::uint32_t*> (badLength.getData())[1] = juce::ByteOrder::swapIfBigEndian ((std::uint32_t) length);
        if (length == 0x7fffffff)
            badLength.setSize (200);
        blocks.push_back ({ "length " + std::to_string (length), badLength });
    }

    // Seed 8 fixes the 200 random blocks of 1 to 600 bytes. Half of those with at least eight
    // bytes start with the saved block's magic and stored length.
    std::mt19937 rng (8);
    for (int i = 0; i < 200; ++i)
    {
        juce::MemoryBlock random ((size_t) std::uniform_int_distribution<int> (1, 600) (rng));
        for (size_t k = 0; k < random.getSize(); ++k)
            random[k] = (char) rng();
        if (i % 2 == 0 && random.getSize() >= 8)
            std::memcpy (random.getData(), before.getData(), 8);
        blocks.push_back ({ "random " + std::to_string (i), random });
    }

    for (const auto& [name, block] : blocks)
    {
        // The ASSERT on the saved bytes stops at the first block that changed anything, so later
        // blocks are never tried on an altered starting state.
        EXPECT_FALSE (processor.restoreState (block.getData(), (int) block.getSize())) << name;
        ASSERT_EQ (saveState (processor), before) << name;
    }

    // A null pointer with size 0, and a negative size, go through setStateInformation, which has
    // no result to check. The state after them must still be the original, including the learned
    // analysis and reference level.
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (before.getData(), -5);
    EXPECT_EQ (saveState (processor), before);
    EXPECT_TRUE (processor.learn.hasAnalysis);
    EXPECT_EQ (processor.subSynth.referenceLevel.load(), 0.125f);
}

#if ! JUCE_WINDOWS
namespace
{
/** A copy of a block that ends where an unreadable page begins: reading one byte past it faults. */
class BlockBeforeAGuardPage
{
public:
    // The mapping is the block's whole pages plus two. With 4096-byte pages, a 100-byte block maps
    // 8192 bytes, with the guard at 4096 and the copy at 3996 to 4095.
    explicit BlockBeforeAGuardPage (const juce::MemoryBlock& block)
    {
        const auto page = (size_t) sysconf (_SC_PAGESIZE);
        mappedSize = (block.getSize() / page + 2) * page;
        auto* mapped = mmap (nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // If mapping or protecting fails, start stays null and data() returns null, which each
        // test case asserts against before use.
        if (mapped == MAP_FAILED)
            return;
        mapping = static_cast<char*> (mapped);
        auto* guard = mapping + mappedSize - page;
        if (mprotect (guard, page, PROT_NONE) != 0)
            return;
        // The copy ends on the last readable byte, so a read one byte past the block faults.
        start = guard - block.getSize();
        std::memcpy (start, block.getData(), block.getSize());
    }

    ~BlockBeforeAGuardPage()
    {
        // Unmapping also covers the guard page. It runs even when protecting failed, since mapping
        // was already set by then.
        if (mapping != nullptr)
            munmap (mapping, mappedSize);
    }

    const char* data() const noexcept { return start; }

private:
    char* mapping = nullptr;
    // start is null until the block has been copied into place.
    char* start = nullptr;
    size_t mappedSize = 0;
};

/** The wrapper's magic and a stored length, then the text with no zero after it and nothing else. */
juce::MemoryBlock unterminatedState (const juce::String& text)
{
    // MemoryOutputStream writes ints little-endian, matching the layout checked in the byte-layout
    // test.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // The stored length is the int maximum, whatever the text's size.
    out.writeInt (0x7fffffff);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return out.getMemoryBlock();
}
} // namespace

TEST (State, ReadsNoBytePastTheBlockWhateverSizeItIsHanded)
{
    // JUCE 7's VST3 wrapper hands over the size its private-data trailer makes it compute, unchecked:
    // with a crafted trailer, far more than the block holds.
    const juce::String scale125 ("<KorvathState uiScalePct=\"125\"/>");
    // Each case pairs a block with the size handed over with it. trailed hands a chosen size that
    // can exceed the block, while exact hands the block's true size.
    const auto trailed = [] (const juce::String& xml, bool terminated, std::int64_t handed)
    {
        return std::pair { korvath::test::stateWithTrailer (xml, terminated, 0x7fffffff, handed), (int) handed };
    };
    const auto exact = [] (const juce::MemoryBlock& block) { return std::pair { block, (int) block.getSize() }; };

    const struct { const char* name; std::pair<juce::MemoryBlock, int> block; bool accepted; } cases[] {
        { "terminated, 1 GB handed", trailed (scale125, true, 0x40000000), true },
        { "terminated, one byte more than the block", trailed (scale125, true, 65), true },
        { "unterminated, a zero in the trailer's size", trailed (scale125, false, 0x40000000), true },
        { "unterminated, no zero in the trailer", trailed (scale125, false, 0x7f7f7f7f), false },
        { "unclosed text running into the trailer", trailed ("<KorvathState a=\"1", false, 0x7f7f7f7f), false },
        { "no trailer, the text ends with the block", exact (unterminatedState ("<KorvathState/>")), true },
        { "no trailer, the block ends inside the identifier", exact (unterminatedState ("<KorvathState a=\"JUCEPrivateDat")), false },
        { "no trailer, terminated", exact (wrapStateText (scale125)), true },
    };

    for (const auto& c : cases)
    {
        // With the guard right after the block, a read past it crashes the test instead of passing
        // unnoticed.
        const BlockBeforeAGuardPage guarded (c.block.first);
        ASSERT_NE (guarded.data(), nullptr);
        // The parser is checked both directly and through restoreState, and the two must agree on
        // acceptance.
        const auto xml = korvath::state::parseStateXml (guarded.data(), c.block.second);
        EXPECT_EQ (xml != nullptr, c.accepted) << c.name;

        KorvathAudioProcessor processor;
        EXPECT_EQ (processor.restoreState (guarded.data(), c.block.second), c.accepted) << c.name;
        // uiScalePct is checked only when the accepted text carries it, since some accepted cases
        // hold no attributes.
        if (c.accepted && xml != nullptr && xml->hasAttribute ("uiScalePct"))
        {
            EXPECT_EQ ((int) processor.parameters.state["uiScalePct"], 125) << c.name;
        }
    }
}
#endif

TEST (State, EveryTruncationOfARealStateLeavesTheProcessorAsItWas)
{
    KorvathAudioProcessor source;
    setEverything (source);
    const auto full = saveState (source);

    KorvathAudioProcessor processor;
    setEverything (processor);
    // "wide" normalises to the default order, unlike the source's order, so the two saved states
    // differ in chain order and a partial load from a cut block would show.
    processor.setChainOrderText ("wide");
    const auto before = saveState (processor);

    // Cut anywhere before the root's end: the text is incomplete and the block is refused.
    const auto rootEnd = (size_t) stateText (full).lastIndexOf ("</KorvathState>") + 8;
    // Each cut block is fed to the same processor, and the ASSERT stops at the first cut that
    // changed it.
    for (size_t length = 0; length < rootEnd; ++length)
    {
        loadState (processor, juce::MemoryBlock (full.getData(), length));
        ASSERT_EQ (saveState (processor), before) << "cut at " << length;
    }
}

TEST (State, RootTagThatDiffersOnlyInCaseIsAccepted)
{
    KorvathAudioProcessor processor;
    // The root tag differs from KorvathState only in case.
    loadState (processor, wrapStateText ("<korvathSTATE prefHistorySeconds=\"60\"><PARAM id=\"sub.amount\" value=\"120\"/></korvathSTATE>"));

    EXPECT_EQ (plainValue (processor, ids::subAmount()), 120.0f);
    EXPECT_EQ (processor.monitor.history.settings.windowSeconds, 60.0f);
    // The live tree takes the standard tag, so a save writes it with its usual spelling.
    EXPECT_EQ (processor.parameters.state.getType().toString(), "KorvathState");
    EXPECT_TRUE (stateText (saveState (processor)).contains ("<KorvathState "));
}

TEST (State, AppliedCorrectionCurveInTheState)
{
    KorvathAudioProcessor source;
    auto curve = korvath::test::makeTestCorrectionCurve();
    // The saved curve comes back with 3.2 held at 3 and the NaN near zero, within the 0.012 the
    // check allows.
    curve.db[40] = 3.2f;
    curve.db[41] = std::numeric_limits<float>::quiet_NaN();
    source.applyLearnedCorrection (0.3f, korvath::test::makeTestEnvelope(), curve);
    EXPECT_TRUE (source.presenceEq.getUiState().curveValid);

    KorvathAudioProcessor restored;
    loadState (restored, saveState (source));
    const auto back = korvath::learn::correctionCurveFromText (stateProperty (restored, "learnAppliedHarm"));
    EXPECT_TRUE (back.valid);
    EXPECT_EQ (back.db[40], 3.0f);
    EXPECT_NEAR (back.db[41], 0.0f, 0.012f);
    EXPECT_EQ (back.db[28], -3.0f);
    EXPECT_TRUE (restored.presenceEq.getUiState().curveValid);

    // A curve of another version, or a short one, removes any correction the stages held.
    auto bytes = juce::MemoryBlock();
    {
        juce::MemoryOutputStream out (bytes, false);
        // The saved curve property is Base64. Decoding it gives the raw bytes, so their first byte
        // and length can be altered.
        juce::Base64::convertFromBase64 (out, stateProperty (source, "learnAppliedHarm"));
    }
    auto versionOne = bytes;
    // Setting the first byte to 1 gives the curve of another version. The second payload keeps
    // only the first 128 bytes.
    versionOne[0] = 1;
    for (const auto& payload : { versionOne, juce::MemoryBlock (bytes.getData(), 128) })
    {
        KorvathAudioProcessor processor;
        // The processor starts with a valid curve, so each invalid payload must actively remove
        // it.
        processor.applyLearnedCorrection (0.3f, {}, korvath::test::makeTestCorrectionCurve());
        loadState (processor, stateWithRootAttribute ("learnAppliedHarm", juce::Base64::toBase64 (payload.getData(), payload.getSize())));
        EXPECT_FALSE (processor.presenceEq.getUiState().curveValid);
    }
}

TEST (State, ClearingTheCorrectionEmptiesItsProperties)
{
    KorvathAudioProcessor processor;
    processor.applyLearnedCorrection (0.3f, korvath::test::makeTestEnvelope(), korvath::test::makeTestCorrectionCurve());
    EXPECT_TRUE (processor.isLearnedCorrectionApplied());

    processor.clearLearnedCorrection();
    EXPECT_FALSE (processor.isLearnedCorrectionApplied());
    EXPECT_FALSE (processor.presenceEq.getUiState().curveValid);
    // Clearing writes a reference of 0 and empty envelope and curve texts rather than leaving the
    // old values.
    EXPECT_EQ ((double) processor.parameters.state.getProperty ("learnAppliedReference"), 0.0);
    EXPECT_TRUE (stateProperty (processor, "learnAppliedEnvelope").isEmpty());
    EXPECT_TRUE (stateProperty (processor, "learnAppliedHarm").isEmpty());

    KorvathAudioProcessor restored;
    // The cleared state, loaded over an applied correction, must remove it too.
    restored.applyLearnedCorrection (0.3f, {}, korvath::test::makeTestCorrectionCurve());
    loadState (restored, saveState (processor));
    EXPECT_FALSE (restored.isLearnedCorrectionApplied());
    EXPECT_FALSE (restored.presenceEq.getUiState().curveValid);
}

TEST (State, EnvelopeTheSubSynthRefusesIsNotRecorded)
{
    auto envelope = korvath::test::makeTestEnvelope();
    // An infinite length makes the envelope one the sub synth refuses. The reference still marks
    // the correction as applied.
    envelope.curves[0].lengthMs = std::numeric_limits<float>::infinity();

    KorvathAudioProcessor processor;
    processor.applyLearnedCorrection (0.3f, envelope, {});
    EXPECT_TRUE (stateProperty (processor, "learnAppliedEnvelope").isEmpty());
    EXPECT_TRUE (processor.isLearnedCorrectionApplied());
}

TEST (State, ChainOrderAndAutomaticRecorderSwitchFromTheState)
{
    // A missing chainOrder attribute resets the order to the default, overriding the "comp,sat"
    // set beforehand. Spaces around names are trimmed, and unknown text gives the default.
    const struct { const char* order; const char* normalised; } orders[] {
        { nullptr, "sub,eq,harm,sat,wide,comp" }, { "comp , wide", "sub,eq,harm,sat,comp,wide" }, { "nothing", "sub,eq,harm,sat,wide,comp" },
    };
    for (const auto& o : orders)
    {
        KorvathAudioProcessor processor;
        processor.setChainOrderText ("comp,sat");
        loadState (processor, o.order == nullptr ? wrapStateText ("<KorvathState/>") : stateWithRootAttribute ("chainOrder", o.order));
        EXPECT_EQ (processor.getChainOrderText(), o.normalised);
        // The tree property is rewritten with the normalised text, not the text that was loaded.
        EXPECT_EQ (stateProperty (processor, "chainOrder"), o.normalised);
    }

    // The switch follows readSwitch's rules: a missing attribute gives on, a number that truncates
    // to 0 is off, "abc" reads as 0, and NaN falls back to on.
    const struct { const char* text; bool enabled; } switches[] {
        { nullptr, true }, { "0", false }, { "1", true }, { "0.5", false }, { "2", true }, { "-1", true }, { "abc", false }, { "nan", true },
        { "5e-1", false }, { "+5", true },
    };
    for (const auto& s : switches)
    {
        KorvathAudioProcessor processor;
        // Starting from the opposite value shows that each case's result came from the load.
        processor.learn.autoRecordEnabled = ! s.enabled;
        loadState (processor, s.text == nullptr ? wrapStateText ("<KorvathState/>") : stateWithRootAttribute ("uiAutoRecord", s.text));
        EXPECT_EQ (processor.learn.autoRecordEnabled.load(), s.enabled) << (s.text == nullptr ? "missing" : s.text);
    }
}

TEST (State, BinaryAttributesAreDroppedNotDecoded)
{
    KorvathAudioProcessor processor;
    // A base64-prefixed attribute is neither decoded nor kept under its bare name, and the other
    // attribute on the root is still read.
    loadState (processor, wrapStateText ("<KorvathState base64:blob=\"2000000000.AAAA\" prefHistorySeconds=\"60\"/>"));
    EXPECT_EQ (processor.getHistorySeconds(), 60.0f);
    EXPECT_FALSE (processor.parameters.state.hasProperty ("blob"));
}

TEST (StateXml, ReadsWhatJucesWriterWrites)
{
    // The value mixes characters the writer has to escape with multi-byte UTF-8, so parsing checks
    // both escapes and encoding.
    const auto awkward = juce::String::fromUTF8 ("\t\n\r<>&\"' \x01 \xc3\xa9 \xf0\x9f\x98\x80 end");
    juce::XmlElement root ("Root");
    root.setAttribute ("value", awkward);
    auto* child = root.createNewChildElement ("Child");
    child->setAttribute ("id", "x.y");
    root.createNewChildElement ("Second");

    // Both the default multi-line format and the single-line format that a saved state uses must
    // parse back to an equivalent tree.
    for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine() })
    {
        const auto text = root.toString (format);
        const auto parsed = korvath::state::parseXmlText (text.toRawUTF8(), text.getNumBytesAsUTF8());
        ASSERT_NE (parsed, nullptr) << text;
        EXPECT_TRUE (parsed->isEquivalentTo (&root, false)) << text;
    }
}

TEST (StateXml, ReferencesCommentsAndStrictness)
{
    const auto read = [] (const char* text) { return korvath::state::parseXmlText (text, std::strlen (text)); };

    // The prolog, comments, CDATA, processing instructions and text are skipped, and the text
    // after the root is ignored, so only a and b count as children.
    const auto parsed = read ("<?xml version=\"1.0\"?><!-- c --><r v='&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#x1F600;'>"
                              "text<![CDATA[<x>]]><?pi?><!-- <y/> --><a/><b k=\"1\"></b></r>trailing");
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getStringAttribute ("v"), juce::String::fromUTF8 ("&<>\"'AB\xf0\x9f\x98\x80"));
    ASSERT_EQ (parsed->getNumChildElements(), 2);
    EXPECT_EQ (parsed->getChildElement (0)->getTagName(), "a");
    EXPECT_EQ (parsed->getChildElement (1)->getStringAttribute ("k"), "1");

    // Depth 32 is accepted and 33 refused.
    const auto nested = [] (int depth) { return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth); };
    EXPECT_NE (read (nested (32).toRawUTF8()), nullptr);
    EXPECT_EQ (read (nested (33).toRawUTF8()), nullptr);

    // Each of these is refused: unclosed or mismatched tags, unquoted or valueless attributes, a
    // name starting with a digit, a raw '<' in a value, bad, unknown or unfinished character
    // references, a DOCTYPE anywhere, a comment left open, and text before the root.
    for (const auto* bad : { "", "<r", "<r>", "<r></s>", "<r a=\"1\"", "<r a=1/>", "<r a/>", "<1r/>", "<r a=\"<\"/>",
                             "<r a=\"&#0;\"/>", "<r a=\"&#xD800;\"/>", "<r a=\"&#x110000;\"/>", "<r a=\"&#12345678;\"/>",
                             "<r a=\"&#;\"/>", "<r a=\"&unknown;\"/>", "<r a=\"&#x", "<r a=\"&amp\"/>",
                             "<!DOCTYPE r><r/>", "<r><!DOCTYPE r></r>", "<r><!-- </r>", "text<r/>" })
        EXPECT_EQ (read (bad), nullptr) << bad;
}

TEST (StateXml, Utf8Validation)
{
    // Each case passes strlen as the length, so the check sees exactly the bytes shown.
    const struct { const char* bytes; bool valid; } cases[] {
        { "plain", true }, { "\xc3\xa9", true }, { "\xf0\x9f\x98\x80", true }, { "\xc3", false }, { "\xc0\xaf", false },
        { "\xed\xa0\x80", false }, { "\xf4\x90\x80\x80", false }, { "\x80", false }, { "\xff", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (korvath::state::isValidUtf8 (c.bytes, std::strlen (c.bytes)), c.valid) << c.bytes;
    // A zero byte within the given length makes the text invalid.
    EXPECT_FALSE (korvath::state::isValidUtf8 ("a\0b", 3));
}
