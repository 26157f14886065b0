#pragma once

#include "engine/state/StateXml.h"
#include "tests/fuzz/FuzzChecks.h"

#include <juce_core/juce_core.h>
#include <cstdint>
#include <optional>

namespace korvath::fuzz
{
/** The text a decoder fuzzer feeds in. The first byte chooses how the rest is read: even, as the text
    itself (only valid UTF-8 reaches juce::String, as in the state); odd, as the decoded payload, which
    is Base64-encoded first so that mutations reach the binary layout directly. */
inline std::optional<juce::String> decoderText (const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return juce::String();

    const auto* rest = reinterpret_cast<const char*> (data + 1);
    const auto restSize = size - 1;
    if ((data[0] & 1) != 0)
        return juce::Base64::toBase64 (rest, restSize);
    if (! state::isValidUtf8 (rest, restSize))
        return std::nullopt;
    return juce::String::fromUTF8 (rest, (int) restSize);
}

/** One decoder fuzzer: every decoded value passes its checks, and re-encoding reaches a fixed point. */
template <typename Decode, typename Encode, typename Check>
int fuzzDecoder (const std::uint8_t* data, size_t size, Decode decode, Encode encode, Check check)
{
    const auto text = decoderText (data, size);
    if (! text.has_value())
        return 0;

    const auto decoded = decode (*text);
    check (decoded);

    const auto once = encode (decoded);
    KORVATH_FUZZ_CHECK (encode (decode (once)) == once);
    return 0;
}
} // namespace korvath::fuzz
