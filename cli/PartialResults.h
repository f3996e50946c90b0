#pragma once

#include "extract/Findings.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QCryptographicHash;

namespace cli {

/// A mail file of many messages whose messages every shard reads a part of, instead of one shard all of them.
struct SplitInput
{
    qint64 position = 0;
    bool mbox = false; ///< an mbox, whose messages each part numbers from 1 (an archive's keep the whole's names)
    qint64 bytes = 0;  ///< its size, which the parts are cut by

    bool operator==(const SplitInput&) const = default;
};

/// What a partial result says about the run it belongs to. Shards of one run agree on everything but the index.
struct PartialHeader
{
    int shardIndex = 0;
    int shardCount = 1;
    QString reading;               ///< how messages were read: "converter", "isolated" or "thorough"
    qint64 inputs = 0;             ///< the number of inputs after expansion
    QString inputsDigest;          ///< InputsDigest of the expanded inputs
    QStringList inputProblems;     ///< the arguments that could not be expanded, as the run names them
    std::vector<SplitInput> split; ///< by position
};

/// Where a run that wrote part of a partial file goes on: the first input of its own not read whole, and within
/// it the point its reading goes on from (files::FilePart::resumeAt; 0: its start) and, in an mbox, the messages
/// of its part before that point.
struct ResumePoint
{
    qint64 position = 0;
    qint64 at = 0;
    qint64 numbered = 0;
};

/// The SHA-256 (hex) of the expanded input list, one UTF-8 path per line: shards that read the same list agree.
QString InputsDigest(const QStringList& inputs);

/// Writes one shard's findings as JSON Lines, as it goes: a header, one line per message in input order (its
/// input position, its fields and its addresses with all their fields), after each batch a checkpoint line
/// (where the reading stands, the number of message lines so far and a digest of everything before it),
/// written through to the disk, and a closing line with the count and digest of the whole. A file without its
/// closing line is refused by a merge; a run started again with `resume` keeps it up to its last sound
/// checkpoint and goes on from there.
class PartialWriter
{
public:
    PartialWriter(const QString& path, const PartialHeader& header, bool resume);
    ~PartialWriter();

    /// Why the file cannot be written (its folder is missing, say, or it was made by another command), or empty.
    QString openError() const;
    /// A resumed file that is complete already: nothing is to be read or written.
    bool complete() const;
    /// Where to go on (the start when nothing is kept).
    const ResumePoint& resumePoint() const;
    /// The messages with a problem in the part kept from before.
    qint64 keptProblems() const;

    void add(qint64 position, const extract::MessageFindings& findings);
    /// Whether the lines since the last checkpoint make a batch.
    bool batchFull() const;
    /// Ends a batch: everything before `point` is read, written and on the disk.
    void checkpoint(const ResumePoint& point);
    /// Writes the closing line; the reason when anything could not be written, else empty.
    QString commit();

private:
    void resumeFrom(const QByteArray& header);
    void write(const QByteArray& line);
    bool flush();

    int m_fd = -1;
    QString m_path;
    QString m_openError;
    QString m_writeError;
    QByteArray m_pending;
    std::unique_ptr<QCryptographicHash> m_digest;
    qint64 m_messages = 0;
    qint64 m_batchMessages = 0;
    qint64 m_batchBytes = 0;
    bool m_complete = false;
    ResumePoint m_resume;
    qint64 m_keptProblems = 0;
};

/// Message lines, or bytes of them, that make a batch: a resumed run reads at most that much again.
constexpr qint64 BatchMessages = 1000;
constexpr qint64 BatchBytes = qint64(8) << 20;

/// The longest line a partial file may hold (one message with all its addresses): a longer one is damage, not
/// something to hold in memory. A message would need hundreds of thousands of addresses to come near it.
constexpr qint64 MaxPartialLineBytes = qint64(64) << 20;

/// Reads the partial files of one run for a merge. They may come from anywhere, so nothing in them is trusted:
/// only regular files are read, no count they give is allocated or looped over, and every line is checked.
class PartialMerge
{
public:
    /// Checks that the files are complete partial results, all N shards of one run, each once, read the same
    /// way, and that every line of each is one this program writes (positions in order, of that shard and
    /// within the inputs; addresses the reading can find); the one-line reason when they are not, else empty.
    /// Reads every file once, holding one line at a time.
    QString check(const QStringList& files);

    /// The run the checked files belong to (with the shard index of the first).
    const PartialHeader& header() const;

    /// Hands every message's findings to take, in input order, reading the checked files again; the reason
    /// when a file turns out unusable (it changed since the check).
    QString read(const std::function<void(extract::MessageFindings&&)>& take);

private:
    PartialHeader m_header;
    QStringList m_files;   ///< by shard index
    QStringList m_digests; ///< the closing digest of each, as the check read it
    /// Of each split mbox (by position), the messages each shard's part holds, by shard index (only shards that
    /// hold any): a part numbers its messages from 1, the merge after those of the parts before it.
    std::map<qint64, std::map<size_t, qint64>> m_partMessages;
};

} // namespace cli
