#pragma once

#include <juce_core/juce_core.h>
#include <memory>

namespace korvath::state
{
/** True when the bytes are well-formed UTF-8 with no NUL inside (overlongs, surrogates and
    code points above U+10FFFF are rejected). */
bool isValidUtf8 (const char* data, size_t size) noexcept;

/** Parses XML text that isValidUtf8 accepted. JUCE's own parser expands DTD entities (one that
    refers to itself recurses until the stack overflows) and accepts character references that are
    no characters, so saved states go through this strict reader instead: elements, attributes, the
    five named and the numeric character references, comments, CDATA and processing instructions;
    no DTD. Text content is dropped (a state tree has none), and so are "base64:" attributes, which
    ValueTree::fromXml would decode into a block of whatever size they claim. Nesting, attributes
    per element and children per element are limited far above anything a state holds. Null when
    malformed. */
std::unique_ptr<juce::XmlElement> parseXmlText (const char* text, size_t length);

/** Reads a state written by copyXmlToBinary: checks the wrapper's magic and length and the
    text's UTF-8 before any byte reaches juce::String, then parses it with parseXmlText. The text
    ends at its terminator even when the size handed over claims more. */
std::unique_ptr<juce::XmlElement> parseStateXml (const void* data, int sizeInBytes);
} // namespace korvath::state
