// Plays a bass performance through the processor with AUTO REC on (its default), as a long session
// would, and prints the longest message-thread callback of the capture service: its 20 Hz tick,
// which drains the automatic queue and starts automatic analyses, and the storing of each result.
// The tick runs after every 50 ms of audio, as its timer does in real time; the audio runs --speed
// times faster than real time, so that the analyses, which run on their own thread, still follow
// one another back to back once the ring is full. Wall and thread CPU times are both printed: the
// wall time is what the window waits, the CPU time what the busy machine cannot blur. Nothing here
// is asserted.
//
//   capture_service_bench [--seconds 200] [--speed 8] [--rates 48000,192000] [--block 512]

#include "bench/BenchPerformance.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/support/MessageLoop.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <thread>

namespace
{
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

/** The longest and the total of a kind of callback, in wall and thread CPU time. */
struct CallbackCost
{
    /** Times the callback and counts it when it says it did something. */
    template <typename Callback>
    bool measure (Callback&& callback)
    {
        const auto cpuStart = threadCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        const bool counts = callback();
        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        const auto cpu = threadCpuSeconds() - cpuStart;
        if (! counts)
            return false;

        longestWall = std::max (longestWall, wall);
        longestCpu = std::max (longestCpu, cpu);
        totalCpu += cpu;
        ++count;
        return true;
    }

    void add (const CallbackCost& other)
    {
        longestWall = std::max (longestWall, other.longestWall);
        longestCpu = std::max (longestCpu, other.longestCpu);
        totalCpu += other.totalCpu;
        count += other.count;
    }

    double longestWall = 0.0;
    double longestCpu = 0.0;
    double totalCpu = 0.0;
    int count = 0;
};

void printCost (const char* name, const CallbackCost& cost)
{
    std::cout << "  " << name << ": " << cost.count << ", longest " << std::fixed << std::setprecision (2)
              << cost.longestWall * 1000.0 << " ms wall, " << cost.longestCpu * 1000.0 << " ms CPU; mean "
              << std::setprecision (3) << (cost.count > 0 ? cost.totalCpu / cost.count * 1000.0 : 0.0) << " ms CPU\n"
              << std::defaultfloat << std::setprecision (6);
}

void playSession (double sampleRate, double seconds, double speed, int blockSize)
{
    KorvathAudioProcessor processor;
    auto& learn = processor.learn;
    // The bench calls the service's tick itself and times it; the monitor's timer would only add its
    // own callbacks to the messages timed below.
    learn.stopTimer();
    processor.monitor.stopTimer();
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // 24 notes with their rests repeat every 10.8 s; looping them keeps the memory small at 192 kHz.
    const auto performance = korvath::bench::synthesisePerformance (sampleRate, 10.8);
    const auto loopLength = performance.getNumSamples();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    const auto total = (std::int64_t) (seconds * sampleRate);
    const auto samplesPerTick = (std::int64_t) (0.05 * sampleRate);
    CallbackCost ticks, runStarts, stores;
    int runsWithFullRing = 0;
    std::int64_t sinceTick = 0;
    const auto wallStart = std::chrono::steady_clock::now();

    // Only the messages that store a result are the service's; anything else JUCE posts is not timed.
    const auto deliverResults = [&]
    {
        for (auto delivered = true; delivered;)
            stores.measure ([&]
            {
                const auto busyBefore = learn.analysisBusy.load();
                delivered = juce::dispatchNextMessageOnSystemQueue (true);
                return busyBefore && ! learn.analysisBusy.load();
            });
    };

    for (std::int64_t played = 0; played < total;)
    {
        const auto n = (int) std::min<std::int64_t> (blockSize, total - played);
        for (int i = 0; i < n; ++i)
        {
            const auto v = performance.getSample (0, (int) ((played + i) % loopLength));
            block.setSample (0, i, v);
            block.setSample (1, i, v);
        }
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, 0, n);
        processor.processBlock (view, midi);
        played += n;
        sinceTick += n;

        if (sinceTick < samplesPerTick)
            continue;
        sinceTick -= samplesPerTick;

        // A tick that starts an analysis is where the ring used to be copied; it is counted apart.
        const auto busyBefore = learn.analysisBusy.load();
        CallbackCost tick;
        tick.measure ([&] { learn.timerCallback(); return true; });
        if (! busyBefore && learn.analysisBusy.load())
        {
            runStarts.add (tick);
            runsWithFullRing += learn.getAutoBufferedSeconds() >= (double) learn.maxSeconds ? 1 : 0;
        }
        else
        {
            ticks.add (tick);
        }
        deliverResults();

        const auto due = wallStart + std::chrono::duration<double> ((double) played / sampleRate / speed);
        std::this_thread::sleep_until (std::chrono::time_point_cast<std::chrono::steady_clock::duration> (due));
    }

    // The last run's result still counts.
    while (learn.analysisBusy.load())
    {
        deliverResults();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    std::cout << "capture_service_bench: " << seconds << " s at " << sampleRate << " Hz, blocks of " << blockSize
              << ", " << speed << " times real time; " << runStarts.count << " automatic analyses, "
              << runsWithFullRing << " of them over the full ring\n";
    printCost ("ticks that start an analysis", runStarts);
    printCost ("other ticks", ticks);
    printCost ("results stored", stores);
    const auto longestWall = std::max ({ ticks.longestWall, runStarts.longestWall, stores.longestWall });
    const auto longestCpu = std::max ({ ticks.longestCpu, runStarts.longestCpu, stores.longestCpu });
    std::cout << "  longest capture-service callback on the message thread: " << std::fixed << std::setprecision (2)
              << longestWall * 1000.0 << " ms wall, " << longestCpu * 1000.0 << " ms CPU (goal: under 5 ms)\n"
              << std::defaultfloat << std::setprecision (6);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const korvath::bench::BenchOptions option (argc, argv);

    const auto seconds = juce::jlimit (1.0, 3600.0, option ("--seconds", "200").getDoubleValue());
    const auto speed = juce::jlimit (0.1, 1000.0, option ("--speed", "8").getDoubleValue());
    const auto blockSize = juce::jlimit (1, 8192, option ("--block", "512").getIntValue());

    for (const auto& rate : juce::StringArray::fromTokens (option ("--rates", "48000,192000"), ",", {}))
        playSession (juce::jlimit (8000.0, 192000.0, rate.getDoubleValue()), seconds, speed, blockSize);
    return 0;
}
