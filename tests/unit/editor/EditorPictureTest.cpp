#include "bench/PerformanceBlocks.h"
#include "editor/frame/KorvathAudioProcessorEditor.h"
#include "editor/look/Colours.h"
#include "editor/look/GrainOverlay.h"
#include "editor/look/WindowPixels.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/support/MessageLoop.h"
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
    // only what they repaint is drawn again: what was not must still be what the editor shows. A
    // pixel may differ by a level, as it does between a window's own partial repaints: at 125 and
    // 150 % where a repaint's edge crosses a component's outline, and at any scale where the
    // renderer carries a nearly flat edge's anti-aliasing as far as the edge table reaches, which is
    // the clip's bounds for the framework and the path's own for the picture.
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
                EXPECT_EQ (differingPixels (kept, direct, 1), 0) << scale << " %, tab " << tab << ", after " << seconds << " s";
                korvath::test::saveSnapshot (kept, "kept-" + juce::String (scale) + "-" + juce::String (tab));
            }
        }
    }
}

TEST_F (EditorPictureFixture, AWindowsRepaintGetsThePictureCopiedIntoItsOwnImage)
{
    // A window repaints through a context its top-level component's look makes for the window's
    // image, cleared where it repaints. Here the editor lies in a top-level component at an offset,
    // and the image stands at another origin, as a repaint of part of a window's area has it: the
    // picture's rows are copied in where the repaint covers them and nowhere else.
    for (const auto scale : { 100, 125, 200 })
    {
        processor.parameters.state.setProperty ("uiScalePct", scale, nullptr);
        juce::Component window;
        KorvathAudioProcessorEditor editor (processor);
        if (editor.getUiScalePercent() != scale)
            continue;
        window.addAndMakeVisible (editor);
        korvath::test::dispatchPendingMessages();
        window.setBounds (0, 0, editor.getWidth() + 40, editor.getHeight() + 30);
        editor.setTopLeftPosition (17, 11);
        ASSERT_NE (dynamic_cast<korvath::ui::WindowLookAndFeel*> (&window.getLookAndFeel()), nullptr);

        for (const auto tab : { 0, 1 })
        {
            editor.selectTab (tab);
            play (editor, 0.5);
            const auto kept = editor.createComponentSnapshot (editor.getLocalBounds());

            for (const auto whole : { false, true })
            {
                // The repaint's area in the window: two parts of the editor and one beyond it, or the
                // whole window, whose copy a large editor shares among threads.
                const juce::Point<int> areaOrigin (5, 3);
                juce::RectangleList<int> area (window.getLocalBounds());
                if (! whole)
                {
                    area.clear();
                    area.add ({ 20, 14, editor.getWidth() / 2, editor.getHeight() / 3 });
                    area.add ({ editor.getWidth() / 3, editor.getHeight() / 2, editor.getWidth() / 2, editor.getHeight() / 3 });
                    area.add ({ editor.getRight() - 30, editor.getBottom() - 30, 60, 40 });
                }
                auto inImage = area;
                inImage.offsetAll (-areaOrigin);

                const auto untouched = juce::Colours::magenta;
                juce::Image image (juce::Image::ARGB, window.getWidth(), window.getHeight(), false);
                image.clear (image.getBounds(), untouched);
                for (const auto& r : inImage)
                    image.clear (r);
                {
                    const auto context = window.getLookAndFeel().createGraphicsContext (image, -areaOrigin, inImage);
                    juce::Graphics g (*context);
                    window.paintEntireComponent (g, true);
                }

                int wrong = 0, outside = 0;
                for (int y = 0; y < image.getHeight(); ++y)
                {
                    for (int x = 0; x < image.getWidth(); ++x)
                    {
                        const auto shown = image.getPixelAt (x, y);
                        const auto inWindow = juce::Point<int> (x, y) + areaOrigin;
                        if (! inImage.containsPoint ({ x, y }))
                            outside += shown != untouched ? 1 : 0;
                        else if (editor.getBounds().contains (inWindow))
                            wrong += korvath::test::sameColour (shown, kept.getPixelAt (inWindow.x - editor.getX(), inWindow.y - editor.getY()),
                                                                scale % 100 == 0 ? 0 : 1) ? 0 : 1;
                    }
                }
                EXPECT_EQ (wrong, 0) << scale << " %, tab " << tab << (whole ? ", whole window" : "");
                EXPECT_EQ (outside, 0) << scale << " %, tab " << tab << (whole ? ", whole window" : "");
            }
        }
        window.removeChildComponent (&editor);
        EXPECT_EQ (&window.getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());
    }
}
