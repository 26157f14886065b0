#pragma once

#include <juce_core/juce_core.h>
#include <memory>

namespace korvath::state
{
/** True when the bytes are well-formed UTF-8 with no NUL inside (overlongs, surrogates and
    code points above U+10FFFF are rejected). */
bool isValidUtf8 (const char* data, size_t size) noexcept;

/** Reads a state written by copyXmlToBinary: checks the wrapper's magic and length and the
    text's UTF-8 before any byte reaches juce::String or the XML parser. Null when malformed. */
std::unique_ptr<juce::XmlElement> parseStateXml (const void* data, int sizeInBytes);
} // namespace korvath::state
