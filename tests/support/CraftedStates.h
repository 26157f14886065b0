#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace korvath::test
{
/** A state block as JUCE's VST3 wrapper saves one, with its private-data trailer after our bytes: the
    64-bit size of the private data, then "JUCEPrivateData". On loading, the wrapper takes the
    trailer's size on trust and hands setStateInformation the block's size less that size and the
    trailer's 31 bytes (as an int); here the trailer claims whatever makes that come to handedSize.
    The XML follows the wrapper's magic and the given stored length, with or without its zero. */
inline juce::MemoryBlock stateWithTrailer (const juce::String& xml, bool terminated, std::uint32_t storedLength, std::int64_t handedSize)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) storedLength);
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    if (terminated)
        out.writeByte (0);

    const auto blockSize = (std::uint64_t) out.getDataSize() + 8 + 15;
    out.writeInt64 ((juce::int64) (blockSize - 31 - (std::uint64_t) handedSize));
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}
} // namespace korvath::test
