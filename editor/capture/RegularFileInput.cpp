#include "editor/capture/RegularFileInput.h"

#if JUCE_WINDOWS
 #include <filesystem>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace korvath::ui
{
#if JUCE_WINDOWS
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
{
    // A path on a disk names no pipe (those live under \\.\pipe\), while a device name (CON, COM1)
    // reports itself as a character device.
    std::error_code error;
    if (! std::filesystem::is_regular_file (std::filesystem::path (file.getFullPathName().toWideCharPointer()), error))
        return nullptr;

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        return nullptr;
    return stream;
}
#else
namespace
{
/** Reads through a descriptor that was opened without waiting and checked to be a regular file;
    checking the open descriptor leaves no moment in which the path could name something else. */
class RegularFileStream final : public juce::InputStream
{
public:
    RegularFileStream (int descriptorToUse, juce::int64 lengthToUse) : descriptor (descriptorToUse), length (lengthToUse) {}
    ~RegularFileStream() override { ::close (descriptor); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < 0 || ::lseek (descriptor, (off_t) newPosition, SEEK_SET) != (off_t) newPosition)
            return false;
        position = newPosition;
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        auto* bytes = static_cast<char*> (destination);
        int total = 0;
        while (total < maxBytes)
        {
            const auto got = ::read (descriptor, bytes + total, (size_t) (maxBytes - total));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            total += (int) got;
        }
        position += total;
        return total;
    }

private:
    const int descriptor;
    const juce::int64 length;
    juce::int64 position = 0;
};
} // namespace

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
{
    // Without O_NONBLOCK, opening a named pipe waits for a writer.
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;

    struct stat info {};
    const auto flags = ::fcntl (descriptor, F_GETFL);
    if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode) || flags < 0
        || ::fcntl (descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        ::close (descriptor);
        return nullptr;
    }
    return std::make_unique<RegularFileStream> (descriptor, (juce::int64) info.st_size);
}
#endif
} // namespace korvath::ui
