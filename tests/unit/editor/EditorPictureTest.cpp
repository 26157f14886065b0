#include "bench/PerformanceBlocks.h"
#include "editor/frame/KorvathAudioProcessorEditor.h"
#include "editor/look/Colours.h"
#include "editor/look/GrainOverlay.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/unit/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** The editor as it would be painted with nothing kept between paints: the background, the content
    and whatever lies over it drawn directly, and the grain blended over all of it. */
juce::Image paintedDirectly (KorvathAudioProcessorEditor& editor)
{
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (korvath::ui::colours::background);
    for (auto* child : editor.getChildren())
    {
        if (! child->isVisible())
            continue;
        const juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::translation (child->getPosition().toFloat()).followedBy (child->getTransform()));
        child->paintEntireComponent (g, false);
    }
    korvath::ui::GrainOverlay grain;
    grain.update (editor.getWidth(), editor.getHeight());
    grain.draw (g);
    return image;
}

/** Pixels of two images of the same size whose colours differ by more than the tolerance. */
int differingPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! korvath::test::sameColour (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance))
                ++count;
    return count;
}
} // namespace

struct EditorPictureFixture : ::testing::Test
{
    EditorPictureFixture()
    {
        processor.setPlayConfigDetails (2, 2, rate, block);
        processor.prepareToPlay (rate, block);
        for (auto* id : { "sub.enabled", "harm.enabled", "sat.enabled", "presence.enabled", "comp.enabled", "wide.enabled" })
            processor.parameters.getParameter (id)->setValueNotifyingHost (1.0f);
    }

    /** Plays some of the bass line and lets every page take it in, as their timers would. */
    void play (KorvathAudioProcessorEditor& editor, double seconds)
    {
        for (int b = 0; b < (int) (seconds * rate / block); ++b)
        {
            performance.playNext (processor);
            if (b % 3 == 0)
            {
                processor.monitor.timerCallback();
                editor.monitorPanel.tick (editor.monitorPanel.isVisible());
                editor.subSupportPanel.refresh (editor.subSupportPanel.isVisible());
                editor.statusBar.tick (juce::Time::getMillisecondCounter());
                editor.presenceRebuildPanel.refresh (juce::Time::getMillisecondCounter());
            }
        }
    }

    static constexpr double rate = 48000.0;
    static constexpr int block = 512;
    KorvathAudioProcessor processor;
    korvath::bench::PerformanceBlocks performance { rate, 4.0, block };
};

TEST_F (EditorPictureFixture, TheKeptPictureIsTheEditorPaintedDirectlyWithTheGrainOverIt)
{
    // Every scale the display allows, both tabs; after the first full picture, the pages move on and
    // only what they repaint is drawn again: what was not must still be what the editor shows. At
    // the whole-number scales the pixels are the same; at 125 and 150 % the renderer's anti-aliasing
    // where a repaint's edge crosses a component's outline may differ by a level, as it does between
    // a window's own partial repaints.
    for (const auto scale : { 100, 125, 150, 200 })
    {
        processor.parameters.state.setProperty ("uiScalePct", scale, nullptr);
        KorvathAudioProcessorEditor editor (processor);
        if (editor.getUiScalePercent() != scale)
            continue;
        for (const auto tab : { 0, 1 })
        {
            editor.selectTab (tab);
            for (const auto seconds : { 0.5, 0.25 })
            {
                play (editor, seconds);
                const auto kept = editor.createComponentSnapshot (editor.getLocalBounds());
                const auto direct = paintedDirectly (editor);
                EXPECT_EQ (differingPixels (kept, direct, scale % 100 == 0 ? 0 : 1), 0) << scale << " %, tab " << tab << ", after " << seconds << " s";
                korvath::test::saveSnapshot (kept, "kept-" + juce::String (scale) + "-" + juce::String (tab));
            }
        }
    }
}
