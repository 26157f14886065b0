/*
 * Sets the editor's palette on the standard JUCE colour IDs and draws buttons, combo boxes,
 * labels, linear and rotary sliders and tooltips in a flat style of rounded rectangles, thin
 * outlines and dimmed colours for disabled controls. Colours come from the colours namespace and
 * fonts from bodyFont and displayFont. Text goes through the clipped-text helpers. Tooltips are
 * measured and drawn from one shared layout, so a box is always sized to the text it shows. The
 * graphics contexts JUCE asks this look-and-feel to create come from window_pixels, the same
 * module GrainedSurface asks for the window image behind a context.
 */
#include "editor/look/KorvathLookAndFeel.h"

#include "editor/look/ClippedText.h"
#include "editor/look/Colours.h"
#include "editor/look/Fonts.h"
#include "editor/look/WindowPixels.h"

#include <cmath>

namespace korvath::ui
{
namespace
{
/** The point at a radius and angle around a centre; angle 0 points up and angles grow clockwise. */
juce::Point<float> polar (float cx, float cy, float radius, float angle)
{
    // Screen y grows downwards, so angle 0 gives (cx, cy - radius), straight up, and pi/2 gives
    // (cx + radius, cy), to the right: the angle turns clockwise.
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

// getTooltipBounds and drawTooltip both build this layout, so the box measured for a tip fits the
// lines later drawn in it. Lines are balanced in length within 400 pixels of width.
juce::TextLayout tooltipLayout (const juce::String& text)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (text, bodyFont (13.0f), colours::text);
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    return layout;
}
} // namespace

// JUCE components that look up these IDs take the palette from here, unless a component sets a
// colour of its own.
KorvathLookAndFeel::KorvathLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, colours::background);
    setColour (juce::Label::textColourId, colours::text);
    setColour (juce::TextButton::buttonColourId, colours::control);
    setColour (juce::TextButton::buttonOnColourId, colours::text);
    setColour (juce::TextButton::textColourOffId, colours::textDim);
    setColour (juce::TextButton::textColourOnId, colours::textOnLight);
    setColour (juce::ComboBox::backgroundColourId, colours::background);
    setColour (juce::ComboBox::textColourId, colours::text);
    setColour (juce::ComboBox::outlineColourId, colours::outline);
    setColour (juce::ComboBox::arrowColourId, colours::textDim);
    setColour (juce::PopupMenu::backgroundColourId, colours::surface);
    setColour (juce::PopupMenu::textColourId, colours::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, colours::control);
    setColour (juce::PopupMenu::highlightedTextColourId, colours::text);
    setColour (juce::Slider::textBoxTextColourId, colours::text);
    // Fully transparent, so a slider's text box shows no outline.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::trackColourId, colours::textDim);
    setColour (juce::Slider::backgroundColourId, colours::well);
    setColour (juce::Slider::thumbColourId, colours::textDim);
}

//==============================================================================
void KorvathLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Inset by half a pixel so the 1-pixel outline falls on pixel centres instead of blurring
    // across two pixels.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);

    // A toggled-on button is a flat fill in the colour passed in, with no outline.
    if (button.getToggleState())
    {
        g.setColour (backgroundColour);
        g.fillRoundedRectangle (bounds, 3.0f);
        return;
    }

    // Pressed lightens the background more than hover (7% white against 4%), so a press stays
    // visible under the pointer. A disabled button's outline is drawn at half alpha.
    const auto overlay = shouldDrawButtonAsDown ? 0.07f : (shouldDrawButtonAsHighlighted ? 0.04f : 0.0f);
    g.setColour (colours::background.overlaidWith (juce::Colours::white.withAlpha (overlay)));
    g.fillRoundedRectangle (bounds, 3.0f);
    g.setColour (colours::outline.withAlpha (button.isEnabled() ? 1.0f : 0.5f));
    g.drawRoundedRectangle (bounds, 3.0f, 1.0f);
}

juce::Font KorvathLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return displayFont (10.5f, 0.14f);
}

void KorvathLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The font is taken through getTextButtonFont so that any override of it also applies here.
    // Disabled text is drawn at 40% of its alpha.
    g.setFont (getTextButtonFont (button, button.getHeight()));
    const auto colourId = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    g.setColour (button.findColour (colourId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.4f));
    drawTextInClip (g, toUpper (button.getButtonText()), button.getLocalBounds(), juce::Justification::centred, false);
}

juce::Font KorvathLookAndFeel::getPopupMenuFont()
{
    return bodyFont (12.5f);
}

//==============================================================================
void KorvathLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // Inset by half a pixel for a crisp outline; jmax keeps a zero-sized box from giving a
    // negative width or height.
    const juce::Rectangle<float> bounds (0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1));
    g.setColour (colours::background);
    g.fillRoundedRectangle (bounds, 3.0f);
    g.setColour (colours::outline.withAlpha (box.isEnabled() ? 1.0f : 0.5f));
    g.drawRoundedRectangle (bounds, 3.0f, 1.0f);

    // The chevron is centred 12 pixels in from the right edge and is 7 pixels wide, spanning width
    // - 15.5 to width - 8.5.
    const auto ax = (float) width - 12.0f, cy = (float) height * 0.5f;
    juce::Path chevron;
    chevron.startNewSubPath (ax - 3.5f, cy - 1.5f);
    chevron.lineTo (ax, cy + 2.0f);
    chevron.lineTo (ax + 3.5f, cy - 1.5f);
    g.setColour (box.isEnabled() ? colours::textDim : colours::textFaint);
    g.strokePath (chevron, juce::PathStrokeType (1.2f));
}

juce::Font KorvathLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return bodyFont (11.5f);
}

void KorvathLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends at 8 + (width - 24) = width - 16, just left of where the chevron starts, so
    // text never runs under it.
    label.setBounds (8, 0, box.getWidth() - 24, box.getHeight());
    label.setFont (getComboBoxFont (box));
}

juce::Font KorvathLookAndFeel::getLabelFont (juce::Label& label)
{
    // Each label keeps the font it was given, so measuring and drawing both use that font.
    return label.getFont();
}

void KorvathLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    if (! label.isBeingEdited())
    {
        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        const auto font = getLabelFont (label);
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);
        const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        // The most lines the text may wrap to is the area's height over the font's height, at
        // least one: a 40-pixel area with a 13-pixel font allows 3 lines.
        drawFittedTextInClip (g, label.getText(), textArea, label.getJustificationType(),
                              juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())), label.getMinimumHorizontalScale());
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }
    g.drawRect (label.getLocalBounds());
}

//==============================================================================
void KorvathLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The filled length runs from the slider's left edge to the thumb position, clamped at zero: x
    // = 10 with sliderPos = 60 fills 50 pixels.
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    const auto valueWidth = juce::jmax (0.0f, sliderPos - fx);

    // Bar styles fill the value from the left as a faint block inside a well, with an outline
    // inset by half a pixel.
    if (style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical)
    {
        g.setColour (colours::well);
        g.fillRoundedRectangle (fx, fy, fw, fh, 2.0f);
        g.setColour (slider.isEnabled() ? colours::textFaint : colours::outline);
        g.fillRoundedRectangle (fx, fy, valueWidth, fh, 2.0f);
        g.setColour (colours::outline);
        g.drawRoundedRectangle (fx + 0.5f, fy + 0.5f, juce::jmax (0.0f, fw - 1.0f), juce::jmax (0.0f, fh - 1.0f), 2.0f, 1.0f);
        return;
    }

    // Other styles draw a 3-pixel track, centred vertically, and a 9 x 16 thumb centred on
    // sliderPos with a top-to-bottom gradient and a 1-pixel highlight along its top.
    const auto cy = fy + fh * 0.5f;
    g.setColour (colours::well);
    g.fillRoundedRectangle (fx, cy - 1.5f, fw, 3.0f, 1.5f);
    g.setColour (colours::textFaint);
    g.fillRoundedRectangle (fx, cy - 1.5f, valueWidth, 3.0f, 1.5f);

    const juce::Rectangle<float> thumb (sliderPos - 4.5f, cy - 8.0f, 9.0f, 16.0f);
    g.setGradientFill (juce::ColourGradient::vertical (colours::track, thumb.getY(), colours::surface, thumb.getBottom()));
    g.fillRoundedRectangle (thumb, 2.0f);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.drawLine (thumb.getX() + 1.0f, thumb.getY() + 0.5f, thumb.getX() + 8.0f, thumb.getY() + 0.5f, 1.0f);
}

void KorvathLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float startAngle, float endAngle, juce::Slider& slider)
{
    // The track sits 2 pixels inside the smaller side, and the knob face sits 7 pixels inside the
    // track, which leaves room for the ticks. Below a face radius of 3 nothing is drawn. Example:
    // a 60 x 60 slider gives trackRadius 28 and k 21, a diameter of 42, which is the small style.
    // The large style needs a smaller side of at least 74.
    const auto trackRadius = (float) juce::jmin (width, height) * 0.5f - 2.0f;
    const auto k = trackRadius - 7.0f;
    if (k <= 3.0f)
        return;

    const auto cx = (float) x + (float) width * 0.5f, cy = (float) y + (float) height * 0.5f;
    const auto diameter = 2.0f * k;
    const auto large = diameter >= 56.0f;
    // sliderPos is the proportion of the sweep, so 0 points at startAngle and 1 at endAngle.
    const auto angle = startAngle + sliderPos * (endAngle - startAngle);

    g.setColour (colours::track);
    juce::Path arc;
    arc.addCentredArc (cx, cy, trackRadius, trackRadius, 0.0f, startAngle, endAngle, true);
    g.strokePath (arc, juce::PathStrokeType (1.0f));
    // Five ticks sit at 0, 1/4, 1/2, 3/4 and all of the sweep, each 6 pixels long and centred on
    // the arc.
    for (int i = 0; i <= 4; ++i)
    {
        const auto tickAngle = startAngle + (float) i / 4.0f * (endAngle - startAngle);
        g.drawLine ({ polar (cx, cy, trackRadius - 3.0f, tickAngle), polar (cx, cy, trackRadius + 3.0f, tickAngle) }, 1.0f);
    }

    const juce::Rectangle<float> face (cx - k, cy - k, diameter, diameter);
    float pointerFrom, pointerTo, pointerWidth;

    // In the large style, a drop shadow 1.5 pixels down goes first. The face gradient runs from a
    // brightened control colour at cos and sin of -2.36, about (-0.71k, -0.70k) from the centre,
    // which is the upper left, to near black opposite it. A gloss and a faint rim follow.
    if (large)
    {
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.fillEllipse (face.translated (0.0f, 1.5f));

        const auto dx = k * std::cos (-2.36f), dy = k * std::sin (-2.36f);
        g.setGradientFill (juce::ColourGradient (colours::control.brighter (0.25f), cx + dx, cy + dy,
                                                 juce::Colour (0xff0a0a09), cx - dx, cy - dy, false));
        g.fillEllipse (face);

        {
            // The saved state undoes the clip to the face ellipse once the gloss is drawn, so the
            // rim and pointer are not clipped.
            const juce::Graphics::ScopedSaveState saved (g);
            juce::Path faceShape;
            faceShape.addEllipse (face);
            g.reduceClipRegion (faceShape);
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.26f), cx - 0.5f * k, cy - 0.8f * k,
                                                     juce::Colours::white.withAlpha (0.0f), cx + 0.1f * k, cy - 0.05f * k, false));
            g.fillEllipse (cx - 0.98f * k, cy - 0.86f * k, 1.42f * k, 0.72f * k);
        }

        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.drawEllipse (cx - k + 0.5f, cy - k + 0.5f, diameter - 1.0f, diameter - 1.0f, 1.0f);
        // The large pointer starts at 0.3k and reaches 4 pixels past the rim. The small one stays
        // inside the face.
        pointerFrom = 0.3f * k;
        pointerTo = k + 4.0f;
        pointerWidth = 2.6f;
    }
    else
    {
        g.setColour (colours::control);
        g.fillEllipse (face);
        g.setColour (colours::outline);
        g.drawEllipse (face, 1.0f);

        g.setColour (colours::textFaint);
        // Small knobs instead mark both ends of the arc with 2.2-pixel dots.
        for (const auto endAngleOfArc : { startAngle, endAngle })
            g.fillEllipse (juce::Rectangle<float> (2.2f, 2.2f).withCentre (polar (cx, cy, trackRadius - 0.5f, endAngleOfArc)));
        pointerFrom = 0.34f * k;
        pointerTo = k - 1.5f;
        pointerWidth = 1.8f;
    }

    g.setColour (slider.isEnabled() ? colours::highlight : colours::textFaint);
    g.drawLine ({ polar (cx, cy, pointerFrom, angle), polar (cx, cy, pointerTo, angle) }, pointerWidth);
}

//==============================================================================
juce::Rectangle<int> KorvathLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                           juce::Rectangle<int> parentArea)
{
    const auto layout = tooltipLayout (tipText);
    // The tip is padded by 14 pixels of width and 6 of height. It opens away from the parent's
    // centre: with the pointer right of centre, it ends 12 pixels left of the pointer, and
    // otherwise it starts 24 pixels right of it. Vertically it sits 6 pixels above or below.
    // Example: a parent 800 wide, pointer x 500 and w 100 give x = 388. The result is then moved
    // to lie within parentArea.
    const auto w = (int) (layout.getWidth() + 14.0f), h = (int) (layout.getHeight() + 6.0f);
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin (parentArea);
}

void KorvathLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();
    g.setColour (colours::surface);
    g.fillRoundedRectangle (bounds, 3.0f);
    g.setColour (colours::outline);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 3.0f, 1.0f);
    // The layout is rebuilt from the same text as in getTooltipBounds and drawn over the whole
    // box, where centred justification centres it within the padding.
    tooltipLayout (text).draw (g, bounds);
}

std::unique_ptr<juce::LowLevelGraphicsContext> KorvathLookAndFeel::createGraphicsContext (const juce::Image& image, juce::Point<int> origin,
                                                                                          const juce::RectangleList<int>& clip)
{
    return window_pixels::createContext (image, origin, clip);
}
} // namespace korvath::ui
