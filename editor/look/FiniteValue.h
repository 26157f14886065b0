#pragma once

#include "engine/records/FiniteValue.h"

namespace korvath::ui
{
// Display values never carry NaN into a path or a text.
using dsp::finiteOr;
} // namespace korvath::ui
