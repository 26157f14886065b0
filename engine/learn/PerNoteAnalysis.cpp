/*
 * Runs every captured segment through a pitch tracker, a band energy analyser and a level
 * follower, block by block, and turns the results into per-note statistics, a reference level, a
 * learned note envelope and per-note loudness. CaptureAnalysis holds this state for one
 * analyzeCapture call. analyseSegment resets only the filters, so the note history, the level
 * pool, the spectral sums and the event clock build up across all segments until finish reads
 * them. Each 4096-sample frame's power spectrum is added to the row of the note tracked when that
 * frame completes, and addLoudness later compares each row's averaged spectrum with a
 * three-partial model.
 */
#include "PerNoteAnalysis.h"

#include "engine/analysis/AnalysisChain.h"
#include "engine/blocks/BandLevelFollower.h"
#include "engine/blocks/ComplexTransform.h"
#include "engine/analysis/EnergyAnalyzer.h"
#include "engine/analysis/PitchTracker.h"
#include "engine/learn/LoudnessModel.h"
#include "engine/learn/NoteEnvelopeAnalysis.h"
#include "engine/monitor/NoteHistory.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace korvath::learn
{
namespace
{
constexpr int blockLength = 512;
constexpr int poolStride = 64;
constexpr float poolThreshold = 0.0001f;
constexpr int fftOrder = 12;
constexpr int frameLength = 1 << fftOrder;
constexpr int binsUsed = frameLength / 2;
// Spectral rows cover MIDI notes 12 to 48, that is firstNote to firstNote plus noteRows minus one.
constexpr int firstNote = 12;
constexpr int noteRows = 37;
constexpr double fullScaleSpl = 105.0;
// Far above any real recording; keeps every filter and accumulator finite whatever a file holds.
constexpr float sampleLimit = 1000.0f;

/** The working state of one analysis call. */
class CaptureAnalysis
{
public:
    // Decimation keeps the envelope track near 1 kHz: 48 kHz takes every 48th level for a 1000 Hz
    // track, and 44.1 kHz takes every 44th for about 1002 Hz. Rates below 2 kHz keep every sample.
    // The transform has order 11, a 2048-point complex one serving the 4096-sample frames.
    explicit CaptureAnalysis (double rate)
        : sampleRate (rate),
          decimation (std::max (1, (int) (rate / 1000.0))),
          history (makeHistorySettings()),
          halfTransform (fftOrder - 1),
          twiddle ((size_t) binsUsed),
          frame ((size_t) frameLength),
          window ((size_t) frameLength),
          powerSums ((size_t) noteRows * binsUsed, 0.0)
    {
        tracker.setSampleRate (sampleRate);
        analyser.prepare (sampleRate);
        // Levels arrive through this callback from inside analyser.process, so each event carries
        // the pitch estimate of the block being processed.
        analyser.onLevels = [this] (const dsp::EnergyAnalyzer::Levels& levels) { addEvent (levels); };
        follower.prepare (sampleRate, 250.0f, 0.0f, 5.0f, 60.0f);

        // A symmetric Hann window with denominator N - 1; the sum of its squares feeds the power
        // scaling in addLoudness.
        for (int j = 0; j < frameLength; ++j)
        {
            window[(size_t) j] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) j / (float) (frameLength - 1));
            windowPower += (double) window[(size_t) j] * (double) window[(size_t) j];
        }

        // Twiddles exp(-2 pi i k / 4096) for k below 2048, used to rejoin the even-sample and
        // odd-sample halves of a frame.
        for (int k = 0; k < binsUsed; ++k)
        {
            const auto angle = -2.0 * juce::MathConstants<double>::pi * k / frameLength;
            twiddle[(size_t) k] = { (float) std::cos (angle), (float) std::sin (angle) };
        }
    }

    void analyseSegment (const CaptureSegment& segment)
    {
        // Only the filters restart per segment; the history, pool, spectral sums and event clock
        // carry on, so all segments add up to one result.
        tracker.reset();
        analyser.reset();
        follower.resetState();
        estimate = {};

        NoteEnvelopeTrack track;
        track.rateHz = sampleRate / decimation;
        // A zero countdown makes each segment's first level its first track entry; a zero
        // framePosition keeps frames from spanning two segments.
        countdown = 0;
        framePosition = 0;

        const auto total = segment.samples.size();
        track.levels.reserve (total / (size_t) decimation + 1);
        track.pitchHz.reserve (total / (size_t) decimation + 1);

        // Only whole 512-sample blocks are analysed; a shorter tail is skipped, though
        // analysedSeconds below still counts it.
        for (size_t offset = 0; offset + blockLength <= total; offset += blockLength)
            analyseBlock (segment.samples.data() + offset, track);

        tracks.push_back (std::move (track));
        analysedSeconds += (double) total / sampleRate;
    }

    LearnResult finish()
    {
        LearnResult result;
        result.analyzedSeconds = analysedSeconds;
        result.noteStats = history.computeNoteStatistics();

        const auto range = monitor::findLongestObservedRun (result.noteStats, firstNote);
        result.observedLowNote = range.firstNote;
        result.observedHighNote = range.lastNote;
        result.medianObservedLevelDb = monitor::medianObservedLevel (result.noteStats);

        if (! levelPool.empty())
        {
            // The reference level is the 80th percentile of the pooled levels: with 11 values it
            // is the one at ascending rank int(10 * 0.8) = 8. An empty pool leaves the result's
            // default.
            const auto rank = levelPool.begin() + (std::ptrdiff_t) ((double) (levelPool.size() - 1) * 0.8);
            std::nth_element (levelPool.begin(), rank, levelPool.end());
            result.referenceLevel = *rank;
        }

        result.envelope = analyzeNoteEnvelopes (tracks, result.referenceLevel, EnvelopeSettings {});
        addLoudness (result);
        return result;
    }

private:
    static monitor::MonitorSettings makeHistorySettings()
    {
        monitor::MonitorSettings settings;
        // A window this long means push never trims, so the statistics cover every segment.
        settings.windowSeconds = 1.0e9f;
        return settings;
    }

    void addEvent (const dsp::EnergyAnalyzer::Levels& levels)
    {
        // The clock is never reset between segments, so event times keep rising across the whole
        // capture.
        clockSeconds += levels.blockSeconds;
        history.push (dsp::AnalysisChain::makeEvent (clockSeconds, estimate, levels));
    }

    void analyseBlock (const float* source, NoteEnvelopeTrack& track)
    {
        std::array<float, blockLength> block;
        // Non-finite samples become silence and the rest are clamped to plus or minus sampleLimit
        // before any processor sees them.
        for (int i = 0; i < blockLength; ++i)
            block[(size_t) i] = std::isfinite (source[i]) ? std::clamp (source[i], -sampleLimit, sampleLimit) : 0.0f;

        // The tracker runs first so that setFundamental and the events raised during
        // analyser.process use this block's estimate.
        tracker.process (block.data(), blockLength);
        estimate = tracker.getEstimate();

        analyser.setFundamental (estimate.valid ? estimate.frequencyHz : 0.0f);
        analyser.process (block.data(), blockLength);

        std::array<float, blockLength> levels;
        follower.process (block.data(), levels.data(), blockLength);

        // Every 64th level, eight per block, joins the reference pool when it is above the
        // threshold.
        for (int i = 0; i < blockLength; i += poolStride)
            if (levels[(size_t) i] > poolThreshold)
                levelPool.push_back (levels[(size_t) i]);

        const auto pitch = estimate.valid ? estimate.frequencyHz : 0.0f;
        for (const auto level : levels)
        {
            if (--countdown <= 0)
            {
                countdown = decimation;
                track.levels.push_back (level);
                track.pitchHz.push_back (pitch);
            }
        }

        // Frames are back to back, eight blocks each, and a finished frame is filed under the note
        // of the block that completes it.
        const auto note = estimate.valid ? estimate.midiNote : -1;
        for (const auto sample : block)
        {
            frame[(size_t) framePosition++] = sample;
            if (framePosition == frameLength)
            {
                addFrame (note);
                framePosition = 0;
            }
        }
    }

    // The power spectrum of the windowed frame, bins 0..2047. The real 4096-point transform is
    // taken as a 2048-point complex one over the even and odd samples, then split apart: half the
    // work of a full complex transform.
    void addFrame (int note)
    {
        // Note 12 maps to row 0 and note 48 to row 36; other notes, and -1 for no pitch, add
        // nothing.
        const auto row = note - firstNote;
        if (row < 0 || row >= noteRows)
            return;

        auto* packed = halfTransform.input();
        for (size_t n = 0; n < (size_t) binsUsed; ++n)
            packed[n] = { frame[2 * n] * window[2 * n], frame[2 * n + 1] * window[2 * n + 1] };

        halfTransform.perform();
        const auto* halfSpectrum = halfTransform.output();

        auto* sums = powerSums.data() + (size_t) row * binsUsed;
        for (size_t k = 0; k < (size_t) binsUsed; ++k)
        {
            const auto z = halfSpectrum[k];
            const auto mirror = halfSpectrum[((size_t) binsUsed - k) % (size_t) binsUsed];
            // even = (z + conj(mirror)) / 2, odd = (z - conj(mirror)) / 2i
            const auto evenRe = 0.5f * (z.real() + mirror.real());
            const auto evenIm = 0.5f * (z.imag() - mirror.imag());
            const auto oddRe = 0.5f * (z.imag() + mirror.imag());
            const auto oddIm = -0.5f * (z.real() - mirror.real());
            const auto w = twiddle[k];
            // X[k] = E[k] + W^k O[k], the full 4096-point bin rebuilt from its even and odd
            // halves.
            const auto re = evenRe + w.real() * oddRe - w.imag() * oddIm;
            const auto im = evenIm + w.real() * oddIm + w.imag() * oddRe;
            sums[k] += (double) re * (double) re + (double) im * (double) im;
        }
        // The frame count lets addLoudness turn the sums into a mean power per frame.
        ++frameCounts[(size_t) row];
    }

    void addLoudness (LearnResult& result) const
    {
        // Bin b lies at b * rate / 4096 Hz, about 11.7 Hz apart at 48 kHz.
        std::array<float, binsUsed> frequencies;
        for (int b = 0; b < binsUsed; ++b)
            frequencies[(size_t) b] = (float) ((double) b * sampleRate / frameLength);

        // The 2 folds the discarded negative-frequency half into the kept bins; dividing by the
        // window's summed squares and the frame length normalises for the window.
        const auto scale = 2.0 / (windowPower * frameLength);
        result.noteLoudnessSone.assign ((size_t) noteRows, 0.0f);

        std::array<float, binsUsed> spectrumDb;
        double deviationSum = 0.0;
        int deviationCount = 0;

        for (int r = 0; r < noteRows; ++r)
        {
            const auto count = frameCounts[(size_t) r];
            // Rows that never got a frame keep 0 sone and take no part in the deviation.
            if (count <= 0)
                continue;

            const auto* sums = powerSums.data() + (size_t) r * binsUsed;
            // Mean power per frame in dB, plus 105; the 1e-20 floor keeps log10 finite, so an
            // empty bin reads -95 dB.
            for (int b = 0; b < binsUsed; ++b)
                spectrumDb[(size_t) b] = (float) (10.0 * std::log10 (sums[b] / count * scale + 1.0e-20) + fullScaleSpl);

            const auto measured = bandLoudness (spectrumDb.data(), frequencies.data(), binsUsed);
            result.noteLoudnessSone[(size_t) r] = measured;

            // Statistic r is read as the same note as spectral row r; only observed notes are
            // compared with the model.
            const auto& stat = result.noteStats[(size_t) r];
            if (! stat.observed)
                continue;

            const auto note = firstNote + r;
            // Equal-tempered pitch with note 69 at 440 Hz: note 33 gives 55 Hz.
            const auto f0 = 440.0f * std::pow (2.0f, (float) (note - 69) / 12.0f);
            const auto spl = (float) fullScaleSpl;
            // The model's loudness is the sum of the sone values of the first three partials at
            // their median levels, shifted by the same 105 dB.
            const auto model = splToSone (f0, stat.fundamentalDb + spl)
                               + splToSone (2.0f * f0, stat.secondHarmonicDb + spl)
                               + splToSone (3.0f * f0, stat.thirdHarmonicDb + spl);

            const auto deviation = std::abs (soneToPhon (measured) - soneToPhon (model));
            deviationSum += deviation;
            ++deviationCount;
            if (deviation > result.modelMaxDeviationPhon)
            {
                result.modelMaxDeviationPhon = deviation;
                result.modelMaxDeviationNote = note;
            }
        }

        // modelValid is set only when at least one observed note had frames to measure.
        if (deviationCount > 0)
        {
            result.modelMeanDeviationPhon = (float) (deviationSum / deviationCount);
            result.modelValid = true;
        }
    }

    const double sampleRate;
    const int decimation;

    monitor::NoteHistory history;
    dsp::PitchTracker tracker;
    dsp::EnergyAnalyzer analyser;
    dsp::BandLevelFollower follower;

    double clockSeconds = 0.0;
    dsp::PitchEstimate estimate;

    dsp::ComplexTransform halfTransform;
    std::vector<juce::dsp::Complex<float>> twiddle;
    std::vector<float> frame;
    std::vector<float> window;
    double windowPower = 0.0;
    int framePosition = 0;
    int countdown = 0;

    std::vector<double> powerSums;
    std::array<int, noteRows> frameCounts {};
    std::vector<float> levelPool;
    std::vector<NoteEnvelopeTrack> tracks;
    double analysedSeconds = 0.0;
};
} // namespace

LearnResult analyzeCapture (const std::vector<CaptureSegment>& segments, double sampleRate)
{
    // The negated comparison also rejects NaN; an unusable rate returns a default result.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return {};

    CaptureAnalysis analysis (sampleRate);
    for (const auto& segment : segments)
        analysis.analyseSegment (segment);
    return analysis.finish();
}
} // namespace korvath::learn
