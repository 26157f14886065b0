// What the editor costs where the user pays for it: the processor's editor in a real window on an X
// display, a bass performance playing through the processor in real time on an audio thread of its
// own, JUCE's own dispatch loop on the message thread. For each tab, the message thread's CPU time
// over a stretch of playing as a share of one core, with the X server's and the audio thread's
// reported apart; then the same with the editor closed, and what one step of resizing the window
// costs the message thread, from the new size to the painted window. Nothing here is asserted.
//
//   editor_window_bench [--scale 100] [--seconds 20] [--warm-up 5] [--history 300]
//                       [--resize-steps 24] [--tabs 12] [--x-server-pid PID]
//
// scripts/bench.sh runs it on a private 1920 x 1080 display at 100 % and 3840 x 2160 at 200 %.

#include "bench/PerformanceBlocks.h"
#include "bench/RealTimePlayer.h"
#include "editor/frame/KorvathAudioProcessorEditor.h"
#include "engine/params/ParameterIds.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/support/XErrorReport.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

namespace
{
using namespace korvath;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

double seconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

double wallSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** CPU seconds (user and system) of another process, from /proc; none when it cannot be read. */
std::optional<double> processCpuSeconds (int pid)
{
    if (pid <= 0)
        return std::nullopt;
    std::ifstream file ("/proc/" + std::to_string (pid) + "/stat");
    std::string text;
    if (! std::getline (file, text))
        return std::nullopt;
    // The fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields (text.substr (text.rfind (')') + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;)
        values.push_back (value);
    if (values.size() < 13)
        return std::nullopt;
    return (std::stod (values[11]) + std::stod (values[12])) / (double) sysconf (_SC_CLK_TCK);
}

std::string loadAverage()
{
    std::ifstream file ("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string processorName()
{
    std::ifstream file ("/proc/cpuinfo");
    for (std::string line; std::getline (file, line);)
        if (line.rfind ("model name", 0) == 0)
            return line.substr (line.find (':') + 2);
    return "unknown processor";
}

/** The CPU time of the message thread (the caller), the audio thread and the X server, and the wall clock. */
struct CpuSample
{
    double wall, messageThread, audioThread;
    std::optional<double> xServer;
};

/** Shares of one core between two samples. */
struct CpuShares
{
    double messageThread, audioThread;
    std::optional<double> xServer;
};

CpuShares sharesBetween (const CpuSample& a, const CpuSample& b)
{
    const auto wall = b.wall - a.wall;
    CpuShares shares { 100.0 * (b.messageThread - a.messageThread) / wall, 100.0 * (b.audioThread - a.audioThread) / wall, {} };
    if (a.xServer && b.xServer)
        shares.xServer = 100.0 * (*b.xServer - *a.xServer) / wall;
    return shares;
}

/** The top-level window, which counts the frames painted into it and notes the message thread's CPU
    time at the end of the first frame after a resize. */
class BenchWindow : public juce::DocumentWindow
{
public:
    BenchWindow() : juce::DocumentWindow ("Korvath", juce::Colours::black, 0) {}

    void paintOverChildren (juce::Graphics&) override
    {
        ++framesPainted;
        if (firstFrameEndCpu == 0.0)
            firstFrameEndCpu = seconds (CLOCK_THREAD_CPUTIME_ID);
    }

    int framesPainted = 0;
    double resizeStartCpu = 0.0, firstFrameEndCpu = -1.0;
};

/** Runs steps one after another on JUCE's dispatch loop: each starts when the previous one's time is up. */
class Script : private juce::Timer
{
public:
    struct Step
    {
        int milliseconds;
        std::function<void()> atStart;
    };

    void add (int milliseconds, std::function<void()> atStart) { steps.push_back ({ milliseconds, std::move (atStart) }); }

    void run()
    {
        startNext();
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

private:
    void startNext()
    {
        if (next == steps.size())
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        auto& step = steps[next++];
        if (step.atStart)
            step.atStart();
        startTimer (juce::jmax (1, step.milliseconds));
    }

    void timerCallback() override { startNext(); }

    std::vector<Step> steps;
    size_t next = 0;
};

void switchStagesOn (KorvathAudioProcessor& processor)
{
    namespace ids = params::ids;
    for (const auto& id : { ids::subEnabled(), ids::harmEnabled(), ids::satEnabled(), ids::presenceEnabled(), ids::compEnabled(),
                            ids::wideEnabled() })
        if (auto* parameter = processor.parameters.getParameter (id.getParamID()))
            parameter->setValueNotifyingHost (1.0f);
}

/** The note history of a session that has been playing for a while: seconds of the performance
    processed ahead of time, the monitor service draining its queue as its 20 Hz timer would. The
    automatic recorder starts collecting with the window, as it would had it been switched on then. */
void playAhead (KorvathAudioProcessor& processor, double secondsToPlay)
{
    const auto autoRecord = processor.learn.autoRecordEnabled.exchange (false);
    bench::PerformanceBlocks performance (sampleRate, 20.0, blockSize, 0.5f);
    const auto blocksPerServiceTick = (int) (sampleRate / 20.0 / blockSize);
    for (int b = 0; b < (int) (secondsToPlay * sampleRate / blockSize); ++b)
    {
        performance.playNext (processor);
        if (b % blocksPerServiceTick == 0)
            processor.monitor.timerCallback();
    }
    processor.learn.autoRecordEnabled.store (autoRecord);
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

std::string percent (std::optional<double> share)
{
    char text[32];
    if (share)
        std::snprintf (text, sizeof (text), "%.1f %%", *share);
    else
        std::snprintf (text, sizeof (text), "n/a");
    return text;
}
} // namespace

int main (int argc, char** argv)
{
    const bench::BenchOptions options (argc, argv);
    const auto scalePercent = options ("--scale", "100").getIntValue();
    const auto measureMs = juce::roundToInt (options ("--seconds", "20").getDoubleValue() * 1000.0);
    const auto warmUpMs = juce::roundToInt (options ("--warm-up", "5").getDoubleValue() * 1000.0);
    const auto historySeconds = options ("--history", "300").getDoubleValue();
    const auto resizeSteps = options ("--resize-steps", "24").getIntValue();
    const auto tabs = options ("--tabs", "12");
    const auto xServerPid = options ("--x-server-pid", "0").getIntValue();

    XSetErrorHandler (test::reportXError);
    juce::ScopedJuceInitialiser_GUI gui;

    KorvathAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    switchStagesOn (processor);
    playAhead (processor, historySeconds);

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
    {
        std::fprintf (stderr, "no display\n");
        return 1;
    }

    auto window = std::make_unique<BenchWindow>();
    std::unique_ptr<juce::AudioProcessorEditor> editorOwner (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<KorvathAudioProcessorEditor*> (editorOwner.get());
    if (editor == nullptr)
        return 1;
    editor->setUiScale (scalePercent);
    window->setUsingNativeTitleBar (true);
    window->setContentNonOwned (editor, true);
    window->setVisible (true);

    std::printf ("== the editor in a real window: UI %d %%, display %d x %d, window %d x %d\n", editor->getUiScalePercent(),
                 display->totalArea.getWidth(), display->totalArea.getHeight(), editor->getWidth(), editor->getHeight());
    std::printf ("%s, %d cores, load average %s at the start\n", processorName().c_str(), (int) sysconf (_SC_NPROCESSORS_ONLN),
                 loadAverage().c_str());
    std::printf ("history: %.0f s of played bass; every stage on; the performance plays in real time\n",
                 processor.monitor.history.getSpanSeconds());

    bench::RealTimePlayer player (processor, sampleRate, blockSize, 60.0);
    clockid_t audioClock {};
    pthread_getcpuclockid (player.nativeHandle(), &audioClock);
    const auto sample = [&]
    { return CpuSample { wallSeconds(), seconds (CLOCK_THREAD_CPUTIME_ID), seconds (audioClock), processCpuSeconds (xServerPid) }; };

    struct Row
    {
        std::string name;
        CpuShares shares;
        double framesPerSecond;
    };
    std::vector<Row> rows;
    CpuSample start {};
    int framesAtStart = 0;
    const auto measure = [&] { start = sample(); framesAtStart = window->framesPainted; };
    const auto record = [&] (const std::string& name)
    {
        const auto end = sample();
        rows.push_back ({ name, sharesBetween (start, end), (window->framesPainted - framesAtStart) / (end.wall - start.wall) });
    };

    Script script;
    for (const auto& [tab, name] : { std::pair { 0, "1 MONITOR" }, std::pair { 1, "2 SETUP" } })
    {
        if (! tabs.containsChar ((juce::juce_wchar) ('1' + tab)))
            continue;
        script.add (warmUpMs, [editor, tab = tab] { editor->selectTab (tab); });
        script.add (measureMs, measure);
        script.add (0, [&record, name = name] { record (name); });
    }

    // Resizing: each step a few pixels larger or smaller, timed from the new size to the end of the
    // first frame painted after it (the repaint manager paints on its next vertical blank).
    std::vector<double> stepMs, layoutMs;
    const auto startSize = std::make_shared<juce::Rectangle<int>>();
    int resizedTab = 0;
    script.add (500, [&] { *startSize = window->getBounds(); resizedTab = editor->getSelectedTab(); });
    for (int step = 0; step < resizeSteps; ++step)
    {
        script.add (150, [&, step]
        {
            if (step > 0)
                stepMs.push_back (1000.0 * (window->firstFrameEndCpu - window->resizeStartCpu));
            static constexpr int grow[] { 8, 16, 24, 32, 24, 16, 8, 0 };
            const auto by = grow[step % 8];
            window->resizeStartCpu = seconds (CLOCK_THREAD_CPUTIME_ID);
            window->firstFrameEndCpu = 0.0;
            window->setSize (startSize->getWidth() + by, startSize->getHeight() + by);
            layoutMs.push_back (1000.0 * (seconds (CLOCK_THREAD_CPUTIME_ID) - window->resizeStartCpu));
        });
    }
    script.add (0, [&] { stepMs.push_back (1000.0 * (window->firstFrameEndCpu - window->resizeStartCpu)); });
    script.add (500, [&] { window->setBounds (*startSize); });

    script.add (0, [&]
    {
        window->clearContentComponent();
        editorOwner.reset();
        window.reset();
    });
    script.add (warmUpMs / 2, {});
    script.add (measureMs / 2, [&] { start = sample(); framesAtStart = 0; });
    script.add (0, [&]
    {
        const auto end = sample();
        rows.push_back ({ "no editor (processor and services)", sharesBetween (start, end), 0.0 });
    });
    script.run();

    std::printf ("share of one core over %.0f s of playing, after %.0f s of warming up:\n", measureMs / 1000.0, warmUpMs / 1000.0);
    std::printf ("  %-36s %15s %10s %13s %8s\n", "tab", "message thread", "X server", "audio thread", "frames/s");
    for (const auto& row : rows)
        std::printf ("  %-36s %15s %10s %13s %8.1f\n", row.name.c_str(), percent (row.shares.messageThread).c_str(),
                     percent (row.shares.xServer).c_str(), percent (row.shares.audioThread).c_str(), row.framesPerSecond);

    std::vector<double> steps;
    for (const auto ms : stepMs)
        if (ms > 0.0)
            steps.push_back (ms);
    std::printf ("resize step at %d %% (tab %d, %d steps of up to 32 px): message thread from the new size to the painted window "
                 "%.1f ms median, %.1f ms at most; the layout alone %.1f ms median\n",
                 scalePercent, resizedTab + 1, (int) steps.size(), median (steps), steps.empty() ? 0.0 : *std::max_element (steps.begin(), steps.end()),
                 median (layoutMs));
    std::printf ("load average %s at the end\n", loadAverage().c_str());
    processor.releaseResources();
    return 0;
}
