#pragma once

#include <juce_core/juce_core.h>

#include <random>

#if JUCE_WINDOWS
 #include <process.h>
#else
 #include <unistd.h>
#endif

namespace korvath::test
{
/** A folder in the temporary directory that only this process uses, removed with the object.

    CTest runs every test case as a process of its own, side by side, and the sanitizer runs add
    shards of the whole suite beside them: a fixed or merely unused-looking name would let one process
    delete another's files. The name carries the process id, which no running process shares, and a
    random part, so that a folder left behind by a crashed run is never taken over. */
class TemporaryFolder
{
public:
    explicit TemporaryFolder (const juce::String& prefix = "korvath-test")
    {
       #if JUCE_WINDOWS
        const auto processId = (juce::int64) _getpid();
       #else
        const auto processId = (juce::int64) getpid();
       #endif
        std::random_device entropy;
        const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
        for (int attempt = 0; attempt < 16 && folder == juce::File(); ++attempt)
        {
            const auto random = ((juce::uint64) entropy() << 32) | entropy();
            const auto candidate = temporary.getChildFile (prefix + "-" + juce::String (processId) + "-"
                                                           + juce::String::toHexString ((juce::int64) random));
            if (! candidate.exists() && candidate.createDirectory())
                folder = candidate;
        }
    }

    ~TemporaryFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    /** The folder, or an empty File when none could be made (a test then fails on its first write). */
    const juce::File& get() const noexcept { return folder; }
    bool isValid() const noexcept { return folder.isDirectory(); }
    juce::File getChildFile (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};
} // namespace korvath::test
