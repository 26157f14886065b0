/*
 * Checks learned data before it reaches the stages. Envelope curves not marked valid are skipped;
 * a valid one fails on a non-finite or non-positive length, a non-finite attack or a shape point
 * outside 0..1.
 */
#include "engine/blocks/LearnedHandover.h"

#include <cmath>

namespace korvath::dsp
{
bool isAcceptableEnvelope (const learn::LearnedEnvelope& envelope) noexcept
{
    for (const auto& curve : envelope.curves)
    {
        if (! curve.valid)
            continue;
        if (! std::isfinite (curve.lengthMs) || curve.lengthMs <= 0.0f || ! std::isfinite (curve.attackMs))
            return false;
        for (auto point : curve.shape)
            if (! (point >= 0.0f && point <= 1.0f))
                return false;
    }
    return true;
}

bool isAcceptableCorrectionCurve (const learn::CorrectionCurve& curve) noexcept
{
    for (auto db : curve.db)
        if (! (db >= -3.0f && db <= 3.0f))
            return false;
    return true;
}
} // namespace korvath::dsp
