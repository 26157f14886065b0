#include "engine/state/StateXml.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

namespace
{
class StrictXmlReader
{
public:
    StrictXmlReader (const char* text, size_t length) : p (text), end (text + length) {}

    /** Content after the root element is ignored, as JUCE's reader ignores it. */
    std::unique_ptr<juce::XmlElement> readDocument()
    {
        if (! skipMisc() || ! consume ('<'))
            return {};
        return readElement (1);
    }

private:
    static constexpr int maxDepth = 32;
    static constexpr int maxAttributes = 256;
    static constexpr size_t maxChildren = 4096;

    bool startsWith (const char* literal) const noexcept
    {
        const auto length = std::strlen (literal);
        return (size_t) (end - p) >= length && std::memcmp (p, literal, length) == 0;
    }

    bool consume (char c) noexcept
    {
        if (p == end || *p != c)
            return false;
        ++p;
        return true;
    }

    bool skipPast (const char* terminator) noexcept
    {
        const auto length = std::strlen (terminator);
        for (; (size_t) (end - p) >= length; ++p)
        {
            if (std::memcmp (p, terminator, length) == 0)
            {
                p += length;
                return true;
            }
        }
        return false;
    }

    void skipWhitespace() noexcept
    {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
            ++p;
    }

    /** Whitespace, comments and processing instructions (the XML declaration among them). */
    bool skipMisc() noexcept
    {
        for (;;)
        {
            skipWhitespace();
            if (startsWith ("<?"))
            {
                if (! skipPast ("?>"))
                    return false;
            }
            else if (startsWith ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    /** Empty unless the characters up to the next delimiter form a name JUCE accepts. */
    juce::String readName()
    {
        const auto* start = p;
        while (p != end && std::strchr (" \t\r\n=/<>\"'&", *p) == nullptr)
            ++p;
        auto name = juce::String::fromUTF8 (start, (int) (p - start));
        return juce::XmlElement::isValidXmlName (name) ? name : juce::String();
    }

    static void appendUtf8 (std::string& out, uint32_t codePoint)
    {
        if (codePoint < 0x80)
        {
            out += (char) codePoint;
            return;
        }
        if (codePoint < 0x800)
        {
            out += (char) (0xc0 | (codePoint >> 6));
        }
        else if (codePoint < 0x10000)
        {
            out += (char) (0xe0 | (codePoint >> 12));
            out += (char) (0x80 | ((codePoint >> 6) & 0x3f));
        }
        else
        {
            out += (char) (0xf0 | (codePoint >> 18));
            out += (char) (0x80 | ((codePoint >> 12) & 0x3f));
            out += (char) (0x80 | ((codePoint >> 6) & 0x3f));
        }
        out += (char) (0x80 | (codePoint & 0x3f));
    }

    /** A reference after its '&': one of the five named ones, or a character number that is a
        Unicode scalar value other than NUL. */
    bool readReference (std::string& out)
    {
        static constexpr std::pair<const char*, char> named[] {
            { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' }
        };
        for (const auto& [name, character] : named)
        {
            if (startsWith (name))
            {
                p += std::strlen (name);
                out += character;
                return true;
            }
        }

        if (! consume ('#'))
            return false;

        const auto hex = consume ('x');
        uint32_t codePoint = 0;
        int digits = 0;
        for (; p != end && *p != ';'; ++p)
        {
            const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p)
                                   : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
            if (digit < 0 || ++digits > 7)
                return false;
            codePoint = codePoint * (hex ? 16u : 10u) + (uint32_t) digit;
        }

        if (digits == 0 || ! consume (';'))
            return false;
        if (codePoint == 0 || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        appendUtf8 (out, codePoint);
        return true;
    }

    bool readAttributeValue (juce::String& value)
    {
        if (p == end || (*p != '"' && *p != '\''))
            return false;

        const auto quote = *p++;
        std::string bytes;
        for (; p != end && *p != quote;)
        {
            if (*p == '<')
                return false;
            if (*p == '&')
            {
                ++p;
                if (! readReference (bytes))
                    return false;
            }
            else
            {
                bytes += *p++;
            }
        }

        if (! consume (quote))
            return false;
        value = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
        return true;
    }

    /** An element after its '<'. */
    std::unique_ptr<juce::XmlElement> readElement (int depth)
    {
        const auto tag = readName();
        if (tag.isEmpty())
            return {};

        auto element = std::make_unique<juce::XmlElement> (tag);
        for (int attributes = 0;;)
        {
            skipWhitespace();
            if (startsWith ("/>"))
            {
                p += 2;
                return element;
            }
            if (consume ('>'))
                break;

            const auto name = readName();
            if (name.isEmpty() || ++attributes > maxAttributes)
                return {};
            skipWhitespace();
            if (! consume ('='))
                return {};
            skipWhitespace();
            juce::String value;
            if (! readAttributeValue (value))
                return {};
            if (! name.startsWith ("base64:"))
                element->setAttribute (name, value);
        }

        std::vector<std::unique_ptr<juce::XmlElement>> children;
        for (;;)
        {
            if (p == end)
                return {};

            if (*p != '<')
            {
                const auto* next = static_cast<const char*> (std::memchr (p, '<', (size_t) (end - p)));
                if (next == nullptr)
                    return {};
                p = next;
                continue;
            }

            if (startsWith ("</"))
            {
                p += 2;
                const auto closingTag = readName();
                skipWhitespace();
                if (closingTag != tag || ! consume ('>'))
                    return {};
                break;
            }

            if (startsWith ("<!--") || startsWith ("<![CDATA[") || startsWith ("<?"))
            {
                const auto* terminator = startsWith ("<!--") ? "-->" : startsWith ("<?") ? "?>" : "]]>";
                if (! skipPast (terminator))
                    return {};
                continue;
            }

            ++p;
            if (depth >= maxDepth || children.size() >= maxChildren)
                return {};
            auto child = readElement (depth + 1);
            if (child == nullptr)
                return {};
            children.push_back (std::move (child));
        }

        // Prepending keeps building linear in the number of children.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            element->prependChildElement (child->release());
        return element;
    }

    const char* p;
    const char* const end;
};
} // namespace

std::unique_ptr<juce::XmlElement> parseXmlText (const char* text, size_t length)
{
    return StrictXmlReader (text, length).readDocument();
}

namespace
{
/** The length of a state's XML text within the first limit bytes: up to its terminating zero, or up
    to a JUCE VST3 private-data trailer that follows it. Reads no byte past the limit, the terminator
    or the trailer's identifier. */
size_t stateTextLength (const char* text, size_t limit) noexcept
{
    // JUCE 7's VST3 wrapper strips its private-data trailer by subtracting the size the trailer
    // claims, unchecked: a crafted trailer leaves a size far beyond the block it came with. Such a
    // block always ends with the trailer's identifier, so a text that runs into it stops there and
    // the scan never passes the block's real end.
    static constexpr char trailerIdentifier[] = "JUCEPrivateData";
    constexpr auto identifierLength = sizeof (trailerIdentifier) - 1;

    for (size_t i = 0; i < limit; ++i)
    {
        if (text[i] == 0)
            return i;

        // Compared byte by byte up to the first difference, which a zero always is.
        size_t matched = 0;
        while (matched < identifierLength && i + matched < limit && text[i + matched] == trailerIdentifier[matched])
            ++matched;
        if (matched == identifierLength)
            return i;
    }
    return limit;
}
} // namespace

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

    // Neither the stored length nor the size handed over is trusted alone: the text ends at its
    // terminator, at the stored length or at the block's end, whichever comes first.
    const auto* text = bytes + 8;
    const auto length = stateTextLength (text, (size_t) juce::jmin (storedLength, sizeInBytes - 8));
    if (length == 0 || ! isValidUtf8 (text, length))
        return {};

    return parseXmlText (text, length);
}
} // namespace korvath::state
