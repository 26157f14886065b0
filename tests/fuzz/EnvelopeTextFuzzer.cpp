/*
 * Hands the envelope decoder, its encoder and its checks to the shared fuzzDecoder harness.
 */
#include "tests/fuzz/FuzzTextInput.h"

// envelopeFromText on any text.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    using namespace korvath;
    return fuzz::fuzzDecoder (data, size, learn::envelopeFromText, learn::envelopeToText, fuzz::checkEnvelope);
}
