#pragma once

#include <cstdint>

// The share of one mail file of many messages that a reading takes: one of several shards reading one huge mbox
// or archive, and where a reading cut short goes on. Standard C++, for the engine and both reader modules alike.
namespace files {

struct FilePart
{
    /// Part `index` of `count`: an mbox's bytes or an archive's items split evenly, in file order; 0 of 1 is all.
    std::uint32_t index = 0;
    std::uint32_t count = 1;
    /// Where the reading goes on, within the part: 0 for its start, else the `next` of the last message read
    /// before (an mbox's byte offset of a message start, an archive's item number).
    std::uint64_t resumeAt = 0;
    /// The messages of an mbox's part before resumeAt: the first one read is named #(numberedFrom + 1).
    std::uint64_t numberedFrom = 0;

    bool whole() const
    {
        return index == 0 && count == 1 && resumeAt == 0;
    }
};

} // namespace files
