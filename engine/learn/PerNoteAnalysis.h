#pragma once

#include "engine/records/LearnedData.h"

#include <vector>

namespace korvath::learn
{
/** Analyses recorded sections of dry mono input note by note: per-note statistics, the observed
    range, the reference level, the learned note envelope, each note's loudness in sone and its
    deviation from a three-partial model. Pure: shares nothing, so calls on different threads are
    independent. Allocates; never call it on the audio thread. */
LearnResult analyzeCapture (const std::vector<CaptureSegment>& segments, double sampleRate);
} // namespace korvath::learn
