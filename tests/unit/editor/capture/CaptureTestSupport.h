#pragma once

#include "editor/capture/NoteTargets.h"

#include <vector>

// Helpers shared by the capture page's tests.
namespace korvath::test
{
/** The targets' corrections in entry order. */
inline std::vector<float> corrections (const ui::NoteTargets& targets)
{
    std::vector<float> values;
    for (const auto& entry : targets.entries)
        values.push_back (entry.correction);
    return values;
}
} // namespace korvath::test
