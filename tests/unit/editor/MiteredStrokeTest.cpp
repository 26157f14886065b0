#include "editor/look/MiteredStroke.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
juce::Path frameworkStroke (const std::vector<juce::Point<float>>& points, float thickness)
{
    juce::Path line;
    if (! points.empty())
        line.startNewSubPath (points.front());
    for (size_t i = 1; i < points.size(); ++i)
        line.lineTo (points[i]);
    juce::Path outline;
    juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath (outline, line);
    return outline;
}

/** A spectrum-like line, one point per column: long smooth stretches, spikes and flat floor. */
std::vector<juce::Point<float>> randomLine (juce::Random& random, int count, float spacing)
{
    std::vector<juce::Point<float>> points;
    auto y = 50.0f;
    for (int i = 0; i < count; ++i)
    {
        const auto kind = random.nextInt (6);
        y = kind == 0 ? random.nextFloat() * 100.0f : kind == 1 ? 100.0f : juce::jlimit (0.0f, 100.0f, y + (random.nextFloat() - 0.5f) * 6.0f);
        points.push_back ({ 10.25f + (float) i * spacing, y });
    }
    return points;
}
} // namespace

// The outline is the framework's own, point for point, so that its fill is too: smooth, spiky and
// doubled-back lines, segments of no length or shorter than the framework keeps, mitres past the limit.
TEST (MiteredStroke, IsTheFrameworksOutlineOfTheSameLine)
{
    using Points = std::vector<juce::Point<float>>;
    std::vector<Points> lines {
        {},
        { { 3.0f, 4.0f } },
        { { 3.0f, 4.0f }, { 3.0f, 4.0f } },
        { { 3.0f, 4.0f }, { 9.0f, 4.0f } },
        { { 0.0f, 0.0f }, { 1.0f, 50.0f }, { 2.0f, 0.0f }, { 3.0f, 50.0f } },
        { { 0.0f, 0.0f }, { 10.0f, 0.0f }, { 0.0f, 0.001f }, { 10.0f, 0.0f } },
        { { 0.0f, 0.0f }, { 0.005f, 0.0f }, { 0.006f, 0.001f }, { 8.0f, 3.0f }, { 8.0f, 3.0f }, { 8.0f, 9.0f } },
        { { 5.0f, 0.0f }, { 5.0f, 10.0f }, { 5.0f, 20.0f }, { 15.0f, 20.0f }, { 15.0f, 20.00001f } },
    };
    juce::Random random (7);
    for (const auto spacing : { 1.0f, 2.0f, 0.5f })
        for (int i = 0; i < 20; ++i)
            lines.push_back (randomLine (random, 2 + random.nextInt (200), spacing));

    std::vector<korvath::ui::StrokeSection> sections;
    juce::Path outline;
    for (const auto thickness : { 1.0f, 1.4f, 1.6f, 3.2f, 0.0f })
        for (size_t n = 0; n < lines.size(); ++n)
        {
            korvath::ui::createMiteredStroke (outline, lines[n].data(), (int) lines[n].size(), thickness, sections);
            EXPECT_TRUE (outline == frameworkStroke (lines[n], thickness)) << "line " << n << ", thickness " << thickness;
        }
}
