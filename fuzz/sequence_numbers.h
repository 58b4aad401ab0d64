#pragma once

// Transport sequence numbers for the loss list harnesses: after a base read
// once from the input, each number is either a raw 32-bit word (hostile
// values included) or a 16-bit distance after the base, so that ranges near
// the live window are as easy to reach as wild ones.

#include "fuzz/fuzz_support.h"
#include "udt/sequence.h"

namespace FuzzSupport {

class SequenceNumbers {
public:
    explicit SequenceNumbers(InputReader& input)
        : input_(input), base_(static_cast<std::int32_t>(input.Word32() & 0x7FFFFFFFu))
    {
    }

    std::int32_t Next(bool raw) { return raw ? input_.Int32() : Udt::UdtSequence::Increment(base_, input_.Word16()); }

private:
    InputReader& input_;
    std::int32_t base_;
};

} // namespace FuzzSupport
