#pragma once

#include <cstddef>

// How much of one message the mail reader takes in. Far above real mail (mail servers refuse headers over a few
// hundred KB and messages over a few tens of MB); they only stop a hostile or broken file from taking the
// machine's memory. What lies beyond them is skipped and the message reported as damaged.
namespace mail {

struct Limits
{
    /// Header bytes of one message: its fields together, folded lines and all.
    std::size_t headerBytes = std::size_t(4) << 20;
    /// Decoded bytes of one text part that are searched for addresses.
    std::size_t partBytes = std::size_t(32) << 20;
    /// Decoded text bytes of one message that are searched, its parts and embedded messages together.
    std::size_t messageBytes = std::size_t(64) << 20;
};

/// The limits in force. Internal: only tests set other ones, to reach them with small inputs.
Limits& currentLimits();

} // namespace mail
