/*
 * Loads the built plug-in through JUCE's VST3 hosting, as a host would, and checks its scanned
 * description, its parameters and their defaults, its bus layouts and gain, the round trips of its
 * state, the life of its editor in a window and its program list. The fixture scans the bundle
 * named by KORVATH_VST3_PATH once per suite into a shared format and description, and each test
 * creates its own instance from them. Several tests wrap the component's state in the host's
 * VST3PluginState XML, with the block as base64 text in an IComponent child, to reach it as a
 * project stores it. On Linux, main installs an X error handler, and one test compares screen
 * pixels with reference renderings read from KORVATH_SCALE_REFERENCES.
 */
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/state/StateXml.h"
#include "tests/support/CraftedStates.h"
#include "tests/support/MessageLoop.h"

#include <pluginterfaces/vst/ivstunits.h>

#if JUCE_LINUX
 #include "tests/support/XErrorReport.h"
 #include "tests/support/ScreenImage.h"
#endif

namespace
{
// Reads the environment on every call instead of caching it. SetUpTestSuite asserts that the path
// exists before it scans.
juce::File pluginPath()
{
    const auto* path = std::getenv ("KORVATH_VST3_PATH");
    return juce::File (juce::String::fromUTF8 (path != nullptr ? path : ""));
}

// One row per parameter. The id feeds the VST3 parameter id check and labels failures; the name
// and default text are compared with what the host reads.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* defaultText;
};

// Row i must be the host's parameter index i. Other tests address parameters by index (6 is
// sub.amount, 17 is sat.type, 30 is wide.mode, 0 is the output gain), and the bypass check expects
// index 1.
const ExpectedParameter expectedParameters[] {
    { "global.outputGain", "Output", "0.00" },
    { "global.bypass", "Bypass", "Off" },
    { "monitor.profileLowHz", "Profile Low", "30" },
    { "monitor.profileRolloff", "Profile Rolloff", "12" },
    { "monitor.profileSubUpperHz", "Sub Band Top", "90" },
    { "sub.enabled", "Sub", "Off" },
    { "sub.amount", "Sub Amount", "80" },
    { "sub.octave", "Sub Octave", "Auto" },
    { "sub.phase", "Sub Phase", "0" },
    { "sub.attackMs", "Sub Attack (unused)", "10" },
    { "sub.releaseMs", "Sub Release (unused)", "80" },
    { "harm.enabled", "Harmonics", "Off" },
    { "harm.amount", "Harmonics Amount", "60" },
    { "harm.mode", "Harmonics Mode", "Natural" },
    { "harm.attackMs", "Harmonics Attack", "2.0" },
    { "harm.sustain", "Harmonics Sustain", "50" },
    { "sat.enabled", "Saturator", "Off" },
    { "sat.type", "Saturator Type", "Classic" },
    { "sat.amount", "Saturator Amount", "50" },
    { "sat.rangeLoHz", "Saturator Band Lo", "90" },
    { "sat.rangeHiHz", "Saturator Band Hi", "20000" },
    { "presence.enabled", "Presence EQ", "Off" },
    { "presence.amount", "Presence EQ Amount", "100" },
    { "comp.enabled", "Auto Comp", "Off" },
    { "comp.amount", "Auto Comp Amount", "100" },
    { "comp.mode", "Auto Comp Mode", "Fill" },
    { "wide.enabled", "Wide", "Off" },
    { "wide.amount", "Wide Amount", "100" },
    { "wide.rate", "Wide Rate", "40" },
    { "wide.depth", "Wide Depth", "50" },
    { "wide.mode", "Wide Mode", "Ensemble" },
    { "wide.lowHz", "Wide Low", "150" },
    { "wide.highHz", "Wide High", "20000" },
};

// A layout with exactly one input bus and one output bus, so each supported or rejected pair can
// be asked about on its own.
juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

// format and description are static inline, so every test shares the single scan, and
// TearDownTestSuite frees the format after the suite's last test.
class Vst3Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE (pluginPath().exists()) << "KORVATH_VST3_PATH must name the built Korvath.vst3 bundle (on Windows its inner DLL)";
        format = std::make_unique<juce::VST3PluginFormat>();
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, pluginPath().getFullPathName());
        // The bundle must hold exactly one plug-in type. Copying it out lets the OwnedArray free
        // the scanned descriptions.
        ASSERT_EQ (found.size(), 1);
        description = *found[0];
    }

    static void TearDownTestSuite() { format.reset(); }

    // Each call gives a fresh instance. On failure it records the format's error text and returns
    // null, so callers ASSERT_NE before they use it.
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (description, sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static inline std::unique_ptr<juce::VST3PluginFormat> format;
    static inline juce::PluginDescription description;
};

// Writes the same sine at amplitude 0.3 into every channel. The phase lives in the caller's
// variable, so successive blocks continue the wave without a jump: 55 Hz at 48 kHz advances it by
// 2π·55/48000 ≈ 0.0072 rad per sample.
void fillSine (juce::AudioBuffer<float>& buffer, double& phase, double hz, double sampleRate)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto v = 0.3f * (float) std::sin (phase);
        phase += juce::MathConstants<double>::twoPi * hz / sampleRate;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, v);
    }
}
} // namespace

// Only the scan's description is read here; no instance is created.
TEST_F (Vst3Host, IdentityAsHostsSeeIt)
{
    EXPECT_EQ (description.name, "Korvath");
    EXPECT_EQ (description.manufacturerName, "Ostrel");
    EXPECT_EQ (description.version, "0.33.0");
    EXPECT_EQ (description.category, "Fx");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
    EXPECT_EQ (description.pluginFormatName, "VST3");
}

TEST_F (Vst3Host, ThirtyThreeParametersInOrderWithDefaults)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    const auto& params = instance->getParameters();

    // The wrapper adds no parameters of its own: bypass is ours.
    ASSERT_EQ (params.size(), (int) std::size (expectedParameters));
    for (int i = 0; i < params.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        auto* param = params[i];
        EXPECT_EQ (param->getName (100), juce::String (expected.name)) << i;
        EXPECT_EQ (param->getText (param->getDefaultValue(), 100), juce::String (expected.defaultText)) << expected.id;
        EXPECT_FLOAT_EQ (param->getValue(), param->getDefaultValue()) << expected.id;
        EXPECT_TRUE (param->isAutomatable()) << expected.id;

        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (param);
        ASSERT_NE (withId, nullptr);
        // The id a JUCE-built VST3 reports is the JUCE hashCode of the parameter's id string with
        // the sign bit cleared, so it stays non-negative. It is compared as decimal text because
        // getParameterID returns a string.
        const auto vstId = (juce::uint32) juce::String (expected.id).hashCode() & 0x7fffffffu;
        EXPECT_EQ (withId->getParameterID(), juce::String (vstId)) << expected.id;
    }

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), juce::String ("Bypass"));
    // The host's bypass must be the same object as the second listed parameter, which shows that
    // the wrapper added no bypass of its own.
    EXPECT_EQ (bypass, params[1]);
}

TEST_F (Vst3Host, LayoutsLatencyAndProcessing)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    using Set = juce::AudioChannelSet;
    // Matching stereo and mono pairs are accepted; mono into stereo and 5.1 are rejected.
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (Set::create5point1(), Set::create5point1())));

    ASSERT_TRUE (instance->setBusesLayout (layoutOf (Set::stereo(), Set::stereo())));
    instance->prepareToPlay (48000.0, 512);
    EXPECT_EQ (instance->getLatencySamples(), 0);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double phase = 0.0;
    auto* gain = instance->getParameters()[0];

    // The gain drops to -12 dB at block 150, and peaks are taken at blocks 140 and 290. 150 blocks
    // of 512 samples hold exactly 88 cycles of 55 Hz (55·76800/48000), so both measured blocks
    // start 0.133 of a cycle into the wave, cover its crest and compare like with like.
    float peakAtUnity = 0.0f, peakAtMinus12 = 0.0f;
    for (int block = 0; block < 300; ++block)
    {
        if (block == 150)
            gain->setValueNotifyingHost (gain->getValueForText ("-12"));
        fillSine (buffer, phase, 55.0, 48000.0);
        instance->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        if (block == 140)
            peakAtUnity = buffer.getMagnitude (0, 0, 512);
        if (block == 290)
            peakAtMinus12 = buffer.getMagnitude (0, 0, 512);
    }
    // Unity gain passes fillSine's 0.3 peak. The ratio of the two peaks must come to -12 dB, a
    // factor of about 0.251, within 0.1 dB.
    EXPECT_NEAR (peakAtUnity, 0.3f, 0.01f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (peakAtMinus12 / peakAtUnity), -12.0f, 0.1f);
    instance->releaseResources();
}

TEST_F (Vst3Host, StateSavedChangedAndRestored)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    const auto& params = instance->getParameters();

    params[6]->setValueNotifyingHost (0.2f);    // sub.amount: 30 %, on the interval grid
    params[17]->setValueNotifyingHost (1.0f);   // sat.type: last choice
    params[30]->setValueNotifyingHost (0.0f);   // wide.mode: Chorus

    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);

    // The values are captured after the save, so the restore can be checked parameter by
    // parameter.
    std::vector<float> savedValues;
    for (auto* p : params)
        savedValues.push_back (p->getValue());

    // Moves every changed parameter, plus the output gain, away from its saved value, so a restore
    // that did nothing fails below.
    params[6]->setValueNotifyingHost (0.9f);
    params[17]->setValueNotifyingHost (0.0f);
    params[30]->setValueNotifyingHost (1.0f);
    params[0]->setValueNotifyingHost (0.1f);

    instance->setStateInformation (saved.getData(), (int) saved.getSize());
    for (int i = 0; i < params.size(); ++i)
        EXPECT_NEAR (params[i]->getValue(), savedValues[(size_t) i], 1e-5f) << expectedParameters[i].id;
    EXPECT_EQ (params[17]->getCurrentValueAsText(), juce::String ("Fuzz"));

    // Garbage from a broken project must change nothing.
    const char garbage[] = "VC2!\x10\x00\x00\x00\xff\xfe\x80\x81not xml";
    // After these bytes, every value must still equal the last restored state.
    instance->setStateInformation (garbage, (int) sizeof (garbage));
    for (int i = 0; i < params.size(); ++i)
        EXPECT_NEAR (params[i]->getValue(), savedValues[(size_t) i], 1e-5f) << expectedParameters[i].id;
}

// Twenty times over, opens the editor in a native-titled window while an audio thread keeps
// processing, and closes it again. Each round must leave the desktop with as many top-level
// components as before.
TEST_F (Vst3Host, EditorInAWindowOpensResizesRescalesAndClosesWhileProcessing)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (instance->hasEditor());

    // Read by the audio thread on every pass. It is set after the rounds, and the thread is joined
    // before releaseResources, so processBlock never overlaps the release.
    std::atomic<bool> stop { false };
    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (! stop)
        {
            fillSine (buffer, phase, 55.0, 48000.0);
            buffer.applyGain (3.0f);   // clips, so the status bar has a badge to show
            instance->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // The baseline that each round's count of desktop components is compared with.
    const auto desktopComponents = juce::Desktop::getInstance().getNumComponents();
    for (int round = 0; round < 20; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        {
            juce::DocumentWindow window ("Korvath", juce::Colours::black, 0);
            window.setUsingNativeTitleBar (true);
            // The window does not own the editor, which the unique_ptr deletes later. The true
            // makes the window follow the editor's size.
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            // The first round gives the first showing of the window 500 ms; the later rounds give
            // it 50 ms.
            korvath::test::runMessageLoop (round == 0 ? 500 : 50);
            EXPECT_GE (editor->getWidth(), 720);
            EXPECT_GE (editor->getHeight(), 500);

            // Runs in rounds 0, 5, 10 and 15. Width 800 + round differs each time, so every resize
            // is a real change; round 5 also sets a scale of 1.25, and the others set it back to
            // 1.
            if (round % 5 == 0)
            {
                editor->setSize (800 + round, 560);
                korvath::test::runMessageLoop (100);
                EXPECT_EQ (editor->getWidth(), 800 + round);
                EXPECT_EQ (editor->getHeight(), 560);

                editor->setScaleFactor (round == 5 ? 1.25f : 1.0f);
                korvath::test::runMessageLoop (100);
                EXPECT_GT (editor->getWidth(), 0);
            }
            // Detaches the editor while it is still alive, before the window is destroyed at the
            // end of this block.
            window.clearContentComponent();
        }
        // JUCE's host-side XEmbedComponent answers X configure events with a callAsync that
        // captures it raw: deliver every message already posted before it is deleted.
        korvath::test::dispatchPendingMessages();
        // Only once the editor is gone must the instance report no active editor.
        editor.reset();
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
        korvath::test::runMessageLoop (20);
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopComponents) << "round " << round;
    }

    stop = true;
    audioThread.join();
    instance->releaseResources();
}

#if JUCE_LINUX
/** Gives the instance a state of default parameters with the UI scale set, through the host's own
    state format: the component's state is the plug-in's block as it saves it. */
void loadUiScale (juce::AudioPluginInstance& instance, int percent)
{
    // The block sets only uiScalePct, written as copyXmlToBinary writes it, so the plug-in
    // receives its own binary XML format.
    juce::XmlElement ours ("KorvathState");
    ours.setAttribute ("uiScalePct", percent);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (ours, block);

    // The host-side wrapper: a VST3PluginState root whose IComponent child holds the component's
    // block as base64 text.
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (block.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (hostState, wrapped);
    instance.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
}

TEST_F (Vst3Host, EditorAtEachHostAndUiScaleOpensAtItsSizeInsideTheDisplayWithCrispText)
{
    const auto* folder = std::getenv ("KORVATH_SCALE_REFERENCES");
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (folder == nullptr || display == nullptr)
        GTEST_SKIP() << "no display or no reference renderings (run through CTest)";
    auto* x = XOpenDisplay (nullptr);
    ASSERT_NE (x, nullptr);

    // Counts the host and UI scale pairs that have reference files; pairs without a file are
    // skipped.
    int checked = 0;
    for (const auto scale : { 1.0f, 1.5f, 2.0f })
    {
        for (const auto percent : { 100, 125, 150, 200 })
        {
            const auto name = korvath::test::scaleReferenceName (scale, percent);
            korvath::test::ScaleReference reference;
            if (! korvath::test::readScaleReference (folder, name, reference))
                continue;
            ++checked;

            auto instance = createInstance();
            ASSERT_NE (instance, nullptr);
            loadUiScale (*instance, percent);
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            {
                juce::DocumentWindow window ("Korvath", juce::Colours::black, 0);
                window.setUsingNativeTitleBar (true);
                window.setContentNonOwned (editor.get(), true);
                // At the origin, so the check that the window lies inside the display depends on
                // the window's size.
                window.setTopLeftPosition (0, 0);
                window.setVisible (true);
                // Setting the scale after the window is visible means the editor must resize
                // itself once it is already on screen.
                editor->setScaleFactor (scale);
                korvath::test::runMessageLoop (700);

                // One pixel of slack for the rounding of a scaled size.
                EXPECT_NEAR (editor->getWidth(), reference.windowWidth, 1) << name;
                EXPECT_NEAR (editor->getHeight(), reference.windowHeight, 1) << name;
                EXPECT_TRUE (display->totalArea.contains (window.getScreenBounds())) << name << ": " << window.getScreenBounds().toString();

                // Grabs from the root window at the editor's screen origin plus the reference's
                // title offset, which takes what the X server actually shows.
                const auto origin = editor->getScreenPosition();
                const auto shown = korvath::test::grabWindow (x, DefaultRootWindow (x), origin.x + reference.titleX, origin.y + reference.titleY,
                                                              reference.titleWidth, reference.titleHeight);
                // At least 20 pixels brighter than 110 are required, so a blank grab cannot pass
                // the comparison below.
                EXPECT_GT (korvath::test::brightPixels (shown, 110), 20) << name << ": the title shows";
                EXPECT_LE (korvath::test::differingShare (shown, 0, 0, reference.title, korvath::test::crispTolerance), korvath::test::crispShareLimit)
                    << name << ": the title is drawn as JUCE renders it at the host's scale";
                window.clearContentComponent();
            }
            korvath::test::dispatchPendingMessages();
            editor.reset();
            korvath::test::runMessageLoop (20);
        }
    }
    // At least five of the twelve pairs must have been checked, so an empty reference folder
    // cannot pass.
    EXPECT_GE (checked, 5) << "references for 1, 1.5 and 2 at every UI scale that fits";
    XCloseDisplay (x);
}
#endif

TEST_F (Vst3Host, SaveLoadSaveGivesTheSameBytesFromDefaultsAndRandomValues)
{
    // A fixed seed gives the same random values on every run.
    juce::Random random (16);
    juce::MemoryBlock defaults;
    // Run 0 saves the defaults; runs 1 to 3 first set every parameter to a random value.
    for (int run = 0; run < 4; ++run)
    {
        auto source = createInstance();
        ASSERT_NE (source, nullptr);
        source->prepareToPlay (48000.0, 512);
        if (run > 0)
            for (auto* parameter : source->getParameters())
                parameter->setValueNotifyingHost (random.nextFloat());

        // One block, as a host runs, so that every change has reached the plug-in.
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        source->processBlock (buffer, midi);

        juce::MemoryBlock first;
        source->getStateInformation (first);
        ASSERT_GT (first.getSize(), 0u);

        auto restored = createInstance();
        ASSERT_NE (restored, nullptr);
        restored->setStateInformation (first.getData(), (int) first.getSize());
        juce::MemoryBlock second;
        restored->getStateInformation (second);
        // Loading a state and saving it again must reproduce it byte for byte.
        EXPECT_EQ (second, first) << "run " << run;

        // The later runs must differ from the defaults, which shows that the random values reached
        // the saved state.
        if (run == 0)
            defaults = first;
        else
            EXPECT_NE (first, defaults) << "run " << run << " saved the random values";
        source->releaseResources();
    }
}

namespace
{
/** Hands the component a state block as a host restores it from a project: the bytes exactly. */
void loadComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& block)
{
    // The same wrapping as loadUiScale, but it passes the given bytes unchanged.
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (block.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (hostState, wrapped);
    instance.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
}

// The host-level state, meaning the wrapped XML, not the component's own block.
juce::MemoryBlock hostStateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return block;
}

/** Our state's XML inside what the host saved of the component. */
std::unique_ptr<juce::XmlElement> ourStateIn (const juce::MemoryBlock& hostState)
{
    // Unwraps in three steps: parse the host XML, base64-decode the IComponent text, then parse
    // the plug-in's state XML. It returns null when the wrapper, its IComponent child or the
    // decoding fails.
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    const auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock block;
    if (component == nullptr || ! block.fromBase64Encoding (component->getAllSubText()))
        return {};
    return korvath::state::parseStateXml (block.getData(), (int) block.getSize());
}
} // namespace

TEST_F (Vst3Host, StatesWhoseTrailerClaimsAnyPrivateSizeNeitherCrashNorChangeWhatTheyShouldNot)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    const auto& params = instance->getParameters();

    const juce::String scale125 ("<KorvathState uiScalePct=\"125\"/>");
    // The UTF-8 byte count of the document, used as the honest stored length.
    const auto exactLength = (std::uint32_t) scale125.getNumBytesAsUTF8();
    // Each case gives whether the text is terminated, the length stored in the trailer, the size
    // handed over, and whether the plug-in should take the state.
    const struct
    {
        const char* name;
        bool terminated;
        std::uint32_t storedLength;
        std::int64_t handedSize;
        bool accepted;
    } cases[] {
        // 64 bytes for which the wrapper hands over a size of 1 GB.
        { "the reported block", true, 0x7fffffff, 0x40000000, true },
        { "honest stored length, 1 GB handed", true, exactLength, 0x40000000, true },
        { "largest int handed", true, 0x7fffffff, 0x7fffffff, true },
        { "one byte more than the block", true, 0x7fffffff, 65, true },
        { "a page more than the block", true, 0x7fffffff, 64 + 4096, true },
        { "stored length beyond the int range", true, 0xffffffffu, 0x40000000, false },
        // Without its terminator the text runs into the trailer: a trailer whose bytes hold no zero
        // leaves invalid UTF-8 before the identifier; one whose size starts with a space and a zero
        // ends a complete document.
        { "no terminator, no zero in the trailer", false, 0x7fffffff, 0x7f7f7f7f, false },
        { "no terminator, 1 GB handed", false, 0x7fffffff, 0x40000000, true },
        { "no terminator, honest stored length", false, exactLength, 0x7f7f7f7f, true },
        // Sizes that wrap: to a negative int, which is no state, and to a few bytes of the text.
        { "handed size wraps negative", true, 0x7fffffff, 0x80000000ll, false },
        { "handed size wraps to 20 bytes", true, 0x7fffffff, 0x100000014ll, false },
    };

    // What the host saved of a normal session, restored before each case.
    params[6]->setValueNotifyingHost (0.2f);    // sub.amount
    params[30]->setValueNotifyingHost (0.0f);   // wide.mode
    const auto normal = hostStateOf (*instance);
    // Each case starts from this same session, so a refused case can be compared byte for byte
    // with it.
    const auto restoreNormal = [&] { instance->setStateInformation (normal.getData(), (int) normal.getSize()); };

    for (const auto& c : cases)
    {
        // The state is saved after the restore, as the reference for what a refused case must
        // leave unchanged.
        restoreNormal();
        const auto before = hostStateOf (*instance);

        const auto crafted = korvath::test::stateWithTrailer (scale125, c.terminated, c.storedLength, c.handedSize);
        loadComponentState (*instance, crafted);

        // Still alive: the host goes on playing and saving.
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        // A block processed after the load shows that the instance still runs before it is saved
        // again.
        instance->processBlock (buffer, midi);
        const auto after = hostStateOf (*instance);

        // An accepted block carries uiScalePct 125 and no parameters, so sub.amount returns to its
        // default. A refused one must leave the host state exactly as before.
        if (c.accepted)
        {
            const auto ours = ourStateIn (after);
            ASSERT_NE (ours, nullptr) << c.name;
            EXPECT_EQ (ours->getIntAttribute ("uiScalePct"), 125) << c.name;
            EXPECT_NEAR (params[6]->getValue(), params[6]->getDefaultValue(), 1e-6f) << c.name << ": the state's defaults";
        }
        else
        {
            EXPECT_EQ (after, before) << c.name << ": refused, nothing changed";
        }
    }

    // A normal state still restores after all of them.
    params[6]->setValueNotifyingHost (0.9f);
    restoreNormal();
    EXPECT_NEAR (params[6]->getValue(), 0.2f, 1e-5f);
    EXPECT_NEAR (params[30]->getValue(), 0.0f, 1e-5f);
    const auto restored = ourStateIn (hostStateOf (*instance));
    ASSERT_NE (restored, nullptr);
    // The normal session held no uiScalePct, so restoring it also clears the 125 left behind by
    // the accepted cases.
    EXPECT_FALSE (restored->hasAttribute ("uiScalePct"));
    instance->releaseResources();
}

TEST_F (Vst3Host, ProgramListAsAHostReadsItNamesItsOneProgram)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    // For a hosted VST3, JUCE returns the plug-in's component as an FUnknown here.
    auto* component = static_cast<Steinberg::FUnknown*> (instance->getPlatformSpecificData());
    ASSERT_NE (component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    // queryInterface adds a reference, which release gives back at the end.
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)), Steinberg::kResultOk);
    ASSERT_NE (units, nullptr);

    // One program list with one program, and the root unit (index 0) must point at that list.
    ASSERT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    EXPECT_EQ (list.programCount, 1);

    Steinberg::Vst::UnitInfo root {};
    ASSERT_EQ (units->getUnitInfo (0, root), Steinberg::kResultOk);
    EXPECT_EQ (root.programListId, list.id);

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    // String128 is UTF-16, so the name is converted from UTF-16 before it is compared.
    const auto text = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name)));
    EXPECT_EQ (text, juce::String ("Default"));
    units->release();
}

int main (int argc, char** argv)
{
#if JUCE_LINUX
    XSetErrorHandler (korvath::test::reportXError);   // the plug-in's editor window, under a bare X server
#endif
    ::testing::InitGoogleTest (&argc, argv);
    // Keeps JUCE's GUI and message system alive for all of RUN_ALL_TESTS, since the tests create
    // editors and windows.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
