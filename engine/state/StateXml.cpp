#include "engine/state/StateXml.h"

namespace korvath::state
{
bool isValidUtf8 (const char* data, size_t size) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    size_t i = 0;
    while (i < size)
    {
        const auto lead = bytes[i];
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        uint32_t codePoint = 0;
        if ((lead & 0xe0) == 0xc0)      { extra = 1; codePoint = lead & 0x1fu; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; codePoint = lead & 0x0fu; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; codePoint = lead & 0x07u; }
        else return false;

        if (size - i <= (size_t) extra)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = bytes[i + (size_t) k];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        static constexpr uint32_t smallest[] { 0, 0x80, 0x800, 0x10000 };
        if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += (size_t) extra + 1;
    }
    return true;
}

std::unique_ptr<juce::XmlElement> parseStateXml (const void* data, int sizeInBytes)
{
    constexpr uint32_t magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto storedMagic = juce::ByteOrder::littleEndianInt (bytes);
    const auto storedLength = (int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (storedMagic != magic || storedLength <= 0)
        return {};

    auto length = (size_t) juce::jmin (storedLength, sizeInBytes - 8);
    const auto* text = bytes + 8;
    while (length > 0 && text[length - 1] == 0)
        --length;

    if (length == 0 || ! isValidUtf8 (text, length))
        return {};

    return juce::XmlDocument::parse (juce::String::fromUTF8 (text, (int) length));
}
} // namespace korvath::state
