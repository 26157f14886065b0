/*
 * Wraps JUCE's software renderer in a low-level graphics context that checks the floating-point
 * values of each call before forwarding it. Calls with only integer arguments pass straight
 * through. Calls carrying coordinates, transforms, opacities, gradients or font measures go
 * through check, which records the call's name and returns whether the values were finite. Most
 * drawing and clipping calls are then skipped when a value is not finite, while addTransform,
 * beginTransparencyLayer and setFont are noted but still forwarded. A juce::Graphics built on it
 * paints normally into the target image, and getFaults lists the offending call names afterwards.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace korvath::test
{
/** A graphics context that paints through JUCE's software renderer and notes every drawing call
    that carries a coordinate, transform, opacity or gradient point that is not finite: such a value
    would otherwise be drawn as nothing, as a smear, or turned into an undefined integer. */
class FiniteGraphicsCheck : public juce::LowLevelGraphicsContext
{
public:
    // Everything drawn lands in the target image through the renderer.
    explicit FiniteGraphicsCheck (const juce::Image& target) : renderer (target) {}

    /** The calls that carried a value that is not finite, by name; empty when all were finite. */
    const juce::StringArray& getFaults() const noexcept { return faults; }

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> o) override { renderer.setOrigin (o); }
    // Noted but still passed on, so drawing after it goes through the renderer under that
    // transform.
    void addTransform (const juce::AffineTransform& t) override { check (isFinite (t), "addTransform"); renderer.addTransform (t); }
    float getPhysicalPixelScaleFactor() override { return renderer.getPhysicalPixelScaleFactor(); }
    // Integer rectangles cannot hold a non-finite value, so clip queries and changes pass straight
    // through.
    bool clipToRectangle (const juce::Rectangle<int>& r) override { return renderer.clipToRectangle (r); }
    bool clipToRectangleList (const juce::RectangleList<int>& r) override { return renderer.clipToRectangleList (r); }
    void excludeClipRectangle (const juce::Rectangle<int>& r) override { renderer.excludeClipRectangle (r); }

    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        // When rejected, the clip stays as it was and the path is ignored.
        if (check (isFinite (p) && isFinite (t), "clipToPath"))
            renderer.clipToPath (p, t);
    }

    void clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t) override
    {
        if (check (isFinite (t), "clipToImageAlpha"))
            renderer.clipToImageAlpha (i, t);
    }

    bool clipRegionIntersects (const juce::Rectangle<int>& r) override { return renderer.clipRegionIntersects (r); }
    juce::Rectangle<int> getClipBounds() const override { return renderer.getClipBounds(); }
    bool isClipEmpty() const override { return renderer.isClipEmpty(); }
    void saveState() override { renderer.saveState(); }
    void restoreState() override { renderer.restoreState(); }
    // Passed on even when not finite, so that this layer still pairs with the endTransparencyLayer
    // that follows.
    void beginTransparencyLayer (float opacity) override { check (std::isfinite (opacity), "beginTransparencyLayer"); renderer.beginTransparencyLayer (opacity); }
    void endTransparencyLayer() override { renderer.endTransparencyLayer(); }

    void setFill (const juce::FillType& fill) override
    {
        // A solid colour is judged by its transform and opacity alone, and a gradient also needs
        // both end points finite. A rejected fill leaves the previous one in the renderer, so
        // later fills paint with that.
        auto finite = isFinite (fill.transform) && std::isfinite (fill.getOpacity());
        if (fill.isGradient())
            finite = finite && isFinite (fill.gradient->point1) && isFinite (fill.gradient->point2);
        if (check (finite, "setFill"))
            renderer.setFill (fill);
    }

    void setOpacity (float opacity) override
    {
        if (check (std::isfinite (opacity), "setOpacity"))
            renderer.setOpacity (opacity);
    }

    void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override { renderer.setInterpolationQuality (q); }
    void fillRect (const juce::Rectangle<int>& r, bool replace) override { renderer.fillRect (r, replace); }

    void fillRect (const juce::Rectangle<float>& r) override
    {
        if (check (isFinite (r), "fillRect"))
            renderer.fillRect (r);
    }

    void fillRectList (const juce::RectangleList<float>& list) override
    {
        auto finite = true;
        // One non-finite rectangle rejects the whole list.
        for (const auto& r : list)
            finite = finite && isFinite (r);
        if (check (finite, "fillRectList"))
            renderer.fillRectList (list);
    }

    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        if (check (isFinite (p) && isFinite (t), "fillPath"))
            renderer.fillPath (p, t);
    }

    void drawImage (const juce::Image& i, const juce::AffineTransform& t) override
    {
        if (check (isFinite (t), "drawImage"))
            renderer.drawImage (i, t);
    }

    void drawLine (const juce::Line<float>& l) override
    {
        if (check (isFinite (l.getStart()) && isFinite (l.getEnd()), "drawLine"))
            renderer.drawLine (l);
    }

    void setFont (const juce::Font& f) override
    {
        // Forwarded regardless, so getFont still returns the font that was set.
        check (std::isfinite (f.getHeight()) && std::isfinite (f.getExtraKerningFactor()) && std::isfinite (f.getHorizontalScale()), "setFont");
        renderer.setFont (f);
    }

    const juce::Font& getFont() override { return renderer.getFont(); }

    // The glyph number is an integer, so only its placement is checked.
    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        if (check (isFinite (t), "drawGlyph"))
            renderer.drawGlyph (glyph, t);
    }

private:
    // Widening to double lets one test serve integer and float points.
    template <typename T>
    static bool isFinite (juce::Point<T> p) { return std::isfinite ((double) p.x) && std::isfinite ((double) p.y); }

    static bool isFinite (const juce::Rectangle<float>& r)
    {
        return std::isfinite (r.getX()) && std::isfinite (r.getY()) && std::isfinite (r.getWidth()) && std::isfinite (r.getHeight());
    }

    static bool isFinite (const juce::AffineTransform& t)
    {
        // All six entries are tested, the translation in mat02 and mat12 included.
        for (auto v : { t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12 })
            if (! std::isfinite (v))
                return false;
        return true;
    }

    static bool isFinite (const juce::Path& p)
    {
        // Any non-finite value among any element's points rejects the whole path.
        for (juce::Path::Iterator i (p); i.next();)
            for (auto v : { i.x1, i.y1, i.x2, i.y2, i.x3, i.y3 })
                if (! std::isfinite (v))
                    return false;
        return true;
    }

    bool check (bool finite, const char* call)
    {
        // Each call name is kept once, so repeated faults from many components or frames show as
        // one entry.
        if (! finite)
            faults.addIfNotAlreadyThere (call);
        return finite;
    }

    juce::LowLevelGraphicsSoftwareRenderer renderer;
    juce::StringArray faults;
};
} // namespace korvath::test
