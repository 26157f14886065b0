// The editor as JUCE's vector renderer draws it at a given scale, for the tests that compare it with
// what a real window shows: the VST3 and CLAP hosts that pass a scale of their own, and the
// standalone under a scaled desktop.
//
//   korvath_editor_reference references <folder>
//       For every host scale (1, 1.5, 2) and every UI scale that fits this display at it:
//       host-<scale x 100>-<ui percent>.txt with the window's size in screen pixels and the rectangle
//       of the status bar's title and version (static text), and .ppm with that rectangle as JUCE
//       renders it at that scale. Fails when the editor does not open at the size the window rules
//       compute, or when a bitmap scaled up would pass the comparison.
//   korvath_editor_reference scales <desktop scale x 100>
//       Prints the UI scales that fit this display under a desktop of that scale.
//   korvath_editor_reference settings <file> <ui percent>
//       Writes a standalone settings file whose saved state holds that UI scale.
//   korvath_editor_reference match <window id> <desktop scale x 100> <ui percent>
//       Checks the standalone's window under a desktop of that scale: the editor inside it at the size
//       the rules compute for what its frame leaves of the display, its title drawn as JUCE renders it
//       at that scale, and the window inside the display.
//   korvath_editor_reference check <window id> <screenshot.ppm>
//       Checks a window of another build (the Windows standalone under wine) at scale 1 for the
//       editor's look: its title in the editor's fonts, the palette and the tab bar's label; and
//       writes what the screen showed of it.

#include "editor/frame/KorvathAudioProcessorEditor.h"
#include "editor/frame/WindowSizing.h"
#include "editor/look/Colours.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/XErrorReport.h"
#include "tests/support/ScreenImage.h"

#include <iostream>

namespace
{
using korvath::test::RgbImage;

constexpr float scaleFactors[] { 1.0f, 1.5f, 2.0f };

void setUiScale (KorvathAudioProcessor& processor, int percent)
{
    auto& state = processor.parameters.state;
    state.setProperty ("uiScalePct", percent, nullptr);
    state.removeProperty ("uiWindowW", nullptr);
    state.removeProperty ("uiWindowH", nullptr);
}

/** The editor's title and version, in editor pixels: the status bar's static text. */
juce::Rectangle<int> titleArea (KorvathAudioProcessorEditor& editor)
{
    const auto layout = korvath::ui::CommonStatusBar::layoutFor (editor.statusBar.getLocalBounds());
    return editor.getLocalArea (&editor.statusBar, layout.title.getUnion (layout.version));
}

RgbImage toRgb (const juce::Image& image)
{
    RgbImage result;
    result.width = image.getWidth();
    result.height = image.getHeight();
    result.rgb.reserve ((size_t) result.width * (size_t) result.height * 3);
    for (int y = 0; y < result.height; ++y)
    {
        for (int x = 0; x < result.width; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            result.rgb.insert (result.rgb.end(), { c.getRed(), c.getGreen(), c.getBlue() });
        }
    }
    return result;
}

/** The editor rendered as a window's peer renders it: through the screen's scale, shifted by a
    sub-pixel phase of the window's frame. */
RgbImage render (KorvathAudioProcessorEditor& editor, float scale, juce::Rectangle<int> area, juce::Point<float> phase = {})
{
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale).translated (phase.x - (float) area.getX(), phase.y - (float) area.getY()));
        editor.paintEntireComponent (g, true);
    }

    return toRgb (image);
}

/** The editor drawn at its own size and scaled up to the screen's as an image, as a window that
    does not draw at the screen's scale shows it. */
RgbImage bitmapScaled (KorvathAudioProcessorEditor& editor, float scale, juce::Rectangle<int> area)
{
    const auto unscaled = editor.createComponentSnapshot (editor.getLocalBounds());
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics g (image);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (unscaled, juce::AffineTransform::scale (scale).translated ((float) -area.getX(), (float) -area.getY()));
    }
    return toRgb (image);
}

struct Geometry
{
    juce::Rectangle<int> window, title;
};

/** Opens the editor as a host with that scale (or a desktop of that scale, for the standalone) would,
    on an area of the display the window's frame leaves, and returns where it draws in screen pixels;
    empty when its size breaks the window rules. */
std::optional<Geometry> openAndMeasure (KorvathAudioProcessor& processor, std::unique_ptr<KorvathAudioProcessorEditor>& editor,
                                        bool hostScale, float scale, int percent, juce::Point<int> frame = {})
{
    // A scaled desktop gives its programs an area in logical pixels, as the standalone sees it.
    juce::Desktop::getInstance().setGlobalScaleFactor (hostScale ? 1.0f : scale);
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const auto hostFactor = hostScale ? scale : 1.0f;
    const auto unscaled = korvath::ui::window::restoredUnscaledSize (0, 0, area.withTrimmedRight (frame.x).withTrimmedBottom (frame.y),
                                                                     percent, hostFactor);
    setUiScale (processor, percent);
    if (! frame.isOrigin())
    {
        processor.parameters.state.setProperty ("uiWindowW", unscaled.x, nullptr);
        processor.parameters.state.setProperty ("uiWindowH", unscaled.y, nullptr);
    }
    editor = std::make_unique<KorvathAudioProcessorEditor> (processor);
    if (hostScale)
        editor->setScaleFactor (scale);
    korvath::test::runMessageLoop (0);
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);

    const auto s = percent / 100.0f;
    const juce::Rectangle<int> expected (juce::roundToInt ((float) unscaled.x * s), juce::roundToInt ((float) unscaled.y * s));
    if (editor->getUiScalePercent() != percent || editor->getLocalBounds() != expected)
    {
        std::cerr << "at " << scale << " (" << (hostScale ? "host" : "desktop") << ") and " << percent << " %: the editor opened at "
                  << editor->getUiScalePercent() << " % and " << editor->getLocalBounds().toString() << ", the rules give "
                  << expected.toString() << "\n";
        return std::nullopt;
    }

    return Geometry { editor->getLocalBounds().toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer(),
                      titleArea (*editor).toFloat().transformedBy (juce::AffineTransform::scale (scale)).reduced (1.0f).getSmallestIntegerContainer() };
}

juce::Rectangle<int> physicalDisplayArea()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
}

/** The UI scales that fit the display under a desktop (or host) of that scale. */
juce::Array<int> fittingUiScales (bool hostScale, float scale)
{
    const auto area = physicalDisplayArea();
    const auto maxPercent = korvath::ui::window::maxUiScaleFor (hostScale ? area : (area.toFloat() / scale).toNearestInt(), hostScale ? scale : 1.0f);
    juce::Array<int> result;
    for (const auto percent : korvath::ui::window::scales)
        if (percent <= maxPercent)
            result.add (percent);
    return result;
}

int writeReferences (const juce::File& folder)
{
    folder.createDirectory();
    KorvathAudioProcessor processor;
    std::unique_ptr<KorvathAudioProcessorEditor> editor;

    for (const auto scale : scaleFactors)
    {
        for (const auto percent : fittingUiScales (true, scale))
        {
            const auto geometry = openAndMeasure (processor, editor, true, scale, percent);
            if (! geometry.has_value())
                return 1;

            const auto name = juce::String (korvath::test::scaleReferenceName (scale, percent));
            const auto& [window, title] = *geometry;
            folder.getChildFile (name + ".txt")
                .replaceWithText (juce::String (window.getWidth()) + " " + juce::String (window.getHeight()) + "\n"
                                  + juce::String (title.getX()) + " " + juce::String (title.getY()) + " "
                                  + juce::String (title.getWidth()) + " " + juce::String (title.getHeight()) + "\n");
            const auto reference = render (*editor, scale, title);
            if (! korvath::test::writePpm (folder.getChildFile (name + ".ppm").getFullPathName().toStdString(), reference))
                return 1;

            // The comparison must tell a blurred bitmap from vector drawing: the editor drawn at
            // its own size and scaled up as an image fails it.
            if (scale > 1.0f && korvath::test::differingShare (bitmapScaled (*editor, scale, title), 0, 0, reference, korvath::test::crispTolerance)
                                    <= korvath::test::crispShareLimit)
            {
                std::cerr << name << ": a bitmap scaled up passes for crisp text\n";
                return 1;
            }
            std::cout << name << ": window " << window.getWidth() << " x " << window.getHeight() << "\n";
            editor.reset();
        }
    }
    return 0;
}

int writeSettings (const juce::File& file, int percent)
{
    KorvathAudioProcessor processor;
    setUiScale (processor, percent);
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    // The standalone's own settings format: a properties file with the state as JUCE's base64 text.
    juce::PropertiesFile::Options options;
    options.applicationName = "Korvath";
    options.filenameSuffix = ".settings";
    juce::PropertiesFile settings (file, options);
    settings.setValue ("filterState", state.toBase64Encoding());
    return settings.saveIfNeeded() ? 0 : 1;
}

/** Where the reference shows best in the image, over the given offsets and the sub-pixel phases. */
struct Match
{
    double share = 1.0;
    juce::Point<int> offset;
};

Match bestMatch (KorvathAudioProcessorEditor& editor, float scale, juce::Rectangle<int> title, const RgbImage& shown,
                 juce::Rectangle<int> offsets, int tolerance)
{
    Match best;
    for (const auto phase : { juce::Point<float>(), { 0.5f, 0.0f }, { 0.0f, 0.5f }, { 0.5f, 0.5f } })
    {
        const auto reference = render (editor, scale, title, phase);
        for (int oy = offsets.getY(); oy <= offsets.getBottom(); ++oy)
        {
            for (int ox = offsets.getX(); ox <= offsets.getRight(); ++ox)
            {
                const auto share = korvath::test::differingShare (shown, title.getX() + ox, title.getY() + oy, reference, tolerance);
                if (share < best.share)
                    best = { share, { ox, oy } };
            }
        }
    }
    return best;
}

/** What the screen shows of a window, with its position and size; a part beyond the screen stays black. */
struct ShownWindow
{
    RgbImage image;
    juce::Rectangle<int> bounds;
};

std::optional<ShownWindow> grabShownWindow (::Window window)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return std::nullopt;
    XWindowAttributes attributes {};
    int x = 0, y = 0;
    if (XGetWindowAttributes (display, window, &attributes) == 0 || ! korvath::test::windowOrigin (display, window, x, y))
    {
        XCloseDisplay (display);
        return std::nullopt;
    }

    ShownWindow shown { {}, { x, y, attributes.width, attributes.height } };
    shown.image.width = attributes.width;
    shown.image.height = attributes.height;
    shown.image.rgb.assign ((size_t) attributes.width * (size_t) attributes.height * 3, 0);
    const auto visible = shown.bounds.getIntersection (physicalDisplayArea());
    const auto part = korvath::test::grabWindow (display, DefaultRootWindow (display), visible.getX(), visible.getY(), visible.getWidth(), visible.getHeight());
    for (int row = 0; row < part.height; ++row)
        std::copy_n (part.at (0, row), 3 * (size_t) part.width,
                     shown.image.rgb.begin() + (std::ptrdiff_t) (3 * ((size_t) (visible.getY() - y + row) * (size_t) attributes.width + (size_t) (visible.getX() - x))));
    XCloseDisplay (display);
    return shown;
}

int matchWindow (::Window window, float scale, int percent)
{
    const auto grabbed = grabShownWindow (window);
    if (! grabbed.has_value())
        return 1;
    const auto& shown = grabbed->image;
    const auto x = grabbed->bounds.getX(), y = grabbed->bounds.getY();
    const auto width = grabbed->bounds.getWidth(), height = grabbed->bounds.getHeight();

    // First where the editor sits in the window, below the title bar and the standalone's notice:
    // its title drawn at the size the rules give without a frame matches closely enough to find.
    KorvathAudioProcessor processor;
    std::unique_ptr<KorvathAudioProcessorEditor> editor;
    auto geometry = openAndMeasure (processor, editor, false, scale, percent);
    if (! geometry.has_value())
        return 1;
    const auto origin = bestMatch (*editor, scale, geometry->title, shown,
                                   { 0, 0, juce::roundToInt (16 * scale), juce::roundToInt (120 * scale) }, 48).offset;

    // The frame is as wide below the editor and on its right as on its left. The editor opens at
    // the size the rules give on what the frame leaves of the display, and draws as JUCE renders it.
    const juce::Point<int> frame (juce::roundToInt (2 * origin.x / scale), juce::roundToInt ((origin.y + origin.x) / scale));
    geometry = openAndMeasure (processor, editor, false, scale, percent, frame);
    if (! geometry.has_value())
        return 1;
    const auto match = bestMatch (*editor, scale, geometry->title, shown, juce::Rectangle<int> (origin.x - 1, origin.y - 1, 2, 2),
                                  korvath::test::crispTolerance);

    const auto screen = physicalDisplayArea();
    const auto editorSize = geometry->window;
    const auto shownEditor = juce::Rectangle<int> (width - 2 * match.offset.x, height - match.offset.y - match.offset.x);
    std::cout << "window " << width << " x " << height << " at " << x << ", " << y << " on a screen of "
              << screen.toString() << "; the editor " << shownEditor.getWidth() << " x " << shownEditor.getHeight() << " at "
              << match.offset.x << ", " << match.offset.y << " in it (the rules give " << editorSize.getWidth() << " x "
              << editorSize.getHeight() << "); its title differs in " << juce::String (match.share * 100.0, 2) << " % of its pixels\n";

    auto pass = match.share <= korvath::test::crispShareLimit;
    pass = pass && std::abs (shownEditor.getWidth() - editorSize.getWidth()) <= 1 && std::abs (shownEditor.getHeight() - editorSize.getHeight()) <= 1;

    // Inside the display. Only an editor at its minimum height, whose window cannot fit, may reach
    // beyond it, and then the window spans the display's height.
    const auto atMinimum = editor->getHeight() <= juce::roundToInt (korvath::ui::window::minHeight * percent / 100.0f);
    const auto fitsVertically = y >= 0 && y + height <= screen.getHeight();
    if (! fitsVertically && atMinimum)
        std::cout << "the window of the smallest editor is taller than the display\n";
    pass = pass && x >= 0 && x + width <= screen.getWidth()
           && (fitsVertically || (atMinimum && y <= 0 && y + height >= screen.getHeight()));
    return pass ? 0 : 1;
}

/** The editor's look in a window drawn by another build (the Windows standalone under wine): its
    title found in the editor's fonts, the palette at points of the frame, and the tab bar's text. */
int checkWindow (::Window window, const juce::File& screenshot)
{
    const auto grabbed = grabShownWindow (window);
    if (! grabbed.has_value())
        return 1;
    const auto& shown = grabbed->image;
    korvath::test::writePpm (screenshot.getFullPathName().toStdString(), shown);

    KorvathAudioProcessor processor;
    std::unique_ptr<KorvathAudioProcessorEditor> editor;
    const auto geometry = openAndMeasure (processor, editor, true, 1.0f, 100);
    if (! geometry.has_value())
        return 1;
    const auto title = geometry->title;
    const auto reference = render (*editor, 1.0f, title);

    // Another platform's glyph outlines and window size shift the grain and the edges a little; the
    // title in a fallback font, or none, matches nowhere.
    const auto match = bestMatch (*editor, 1.0f, title, shown, { 0, 0, 40, 200 }, 48);
    const auto origin = match.offset;
    juce::StringArray faults;
    if (match.share > 0.2)
        faults.add ("the title is not drawn in the editor's font (" + juce::String (match.share * 100.0, 1) + " % of it differs)");

    const auto crop = [&shown] (juce::Rectangle<int> area)
    {
        RgbImage part;
        part.width = area.getWidth();
        part.height = area.getHeight();
        for (int row = area.getY(); row < area.getBottom(); ++row)
            part.rgb.insert (part.rgb.end(), shown.at (area.getX(), row), shown.at (area.getX(), row) + 3 * (size_t) area.getWidth());
        return part;
    };
    const auto inside = [&shown] (juce::Rectangle<int> area) { return juce::Rectangle<int> (shown.width, shown.height).contains (area); };

    const auto titleShown = title + origin;
    const auto ink = inside (titleShown) ? korvath::test::brightPixels (crop (titleShown), 110) : 0;
    const auto referenceInk = korvath::test::brightPixels (reference, 110);
    if (ink * 2 < referenceInk || ink > referenceInk * 2)
        faults.add ("the title shows " + juce::String (ink) + " light pixels, JUCE draws " + juce::String (referenceInk));

    // The surface of the status bar, the outline under the tab bar beside the active tab, the page.
    const auto editorWidth = shown.width - 2 * origin.x;
    struct Point { int x, y; juce::Colour colour; const char* what; };
    for (const auto& p : { Point { editorWidth / 2 - 90, 2, korvath::ui::colours::surface, "status bar" },
                           Point { editorWidth * 3 / 4, 83, korvath::ui::colours::outline, "tab bar outline" },
                           Point { editorWidth / 2, 200, korvath::ui::colours::background, "page" } })
    {
        const auto at = origin + juce::Point<int> (p.x, p.y);
        const auto* rgb = juce::Rectangle<int> (shown.width, shown.height).contains (at) ? shown.at (at.x, at.y) : nullptr;
        if (rgb == nullptr || std::abs (rgb[0] - p.colour.getRed()) > 16 || std::abs (rgb[1] - p.colour.getGreen()) > 16 || std::abs (rgb[2] - p.colour.getBlue()) > 16)
            faults.add (juce::String (p.what) + " not in the palette's colour " + p.colour.toDisplayString (false));
    }

    // The active tab's label, bright on the bar.
    const auto tabLabel = juce::Rectangle<int> (10, 51, editorWidth / 2 - 10, 30) + origin;
    if (! inside (tabLabel) || korvath::test::brightPixels (crop (tabLabel), 160) < 20)
        faults.add ("no tab label drawn in the tab bar");

    std::cout << "window " << grabbed->bounds.toString() << ", the editor at " << origin.x << ", " << origin.y << " in it; title "
              << juce::String (match.share * 100.0, 1) << " % apart, " << ink << " light pixels (JUCE: " << referenceInk << ")\n";
    for (const auto& f : faults)
        std::cout << "  " << f << "\n";
    return faults.isEmpty() ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    XSetErrorHandler (korvath::test::reportXError);
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::StringArray args (argv + 1, argc - 1);
    const auto here = juce::File::getCurrentWorkingDirectory();

    if (args.size() == 2 && args[0] == "references")
        return writeReferences (here.getChildFile (args[1]));
    if (args.size() == 2 && args[0] == "scales")
    {
        for (const auto percent : fittingUiScales (false, (float) args[1].getIntValue() / 100.0f))
            std::cout << percent << "\n";
        return 0;
    }
    if (args.size() == 3 && args[0] == "settings")
        return writeSettings (here.getChildFile (args[1]), args[2].getIntValue());
    if (args.size() == 3 && args[0] == "check")
        return checkWindow ((::Window) args[1].getHexValue64(), here.getChildFile (args[2]));
    if (args.size() == 4 && args[0] == "match")
        return matchWindow ((::Window) args[1].getHexValue64(), (float) args[2].getIntValue() / 100.0f, args[3].getIntValue());

    std::cerr << "usage: " << argv[0] << " references <folder> | scales <scale x 100> | settings <file> <ui percent>"
                 " | match <window id> <scale x 100> <ui percent> | check <window id> <screenshot.ppm>\n";
    return 2;
}
