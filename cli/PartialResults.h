#pragma once

#include "extract/Findings.h"

#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QCryptographicHash;

namespace cli {

/// What a partial result says about the run it belongs to. Shards of one run agree on everything but the index.
struct PartialHeader
{
    int shardIndex = 0;
    int shardCount = 1;
    QString reading;           ///< how messages were read: "converter", "isolated" or "thorough"
    qint64 inputs = 0;         ///< the number of inputs after expansion
    QString inputsDigest;      ///< InputsDigest of the expanded inputs
    QStringList inputProblems; ///< the arguments that could not be expanded, as the run names them
};

/// The SHA-256 (hex) of the expanded input list, one UTF-8 path per line: shards that read the same list agree.
QString InputsDigest(const QStringList& inputs);

/// Writes one shard's findings as JSON Lines: a header, one line per message in input order (its input
/// position, its fields and its addresses with all their fields), and a closing line with the number of
/// message lines and a digest of everything before it, so that a cut-short file is recognised. The file
/// appears under its name only once it is complete.
class PartialWriter
{
public:
    PartialWriter(const QString& path, const PartialHeader& header);
    ~PartialWriter();

    /// Why the file cannot be written (its folder is missing, say), or empty.
    QString openError() const;
    void add(qint64 position, const extract::MessageFindings& findings);
    /// Writes the closing line and puts the file in place; the reason when that failed, else empty.
    QString commit();

private:
    void write(const QByteArray& line);

    QSaveFile m_file;
    QString m_path;
    std::unique_ptr<QCryptographicHash> m_digest;
    qint64 m_messages = 0;
};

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
};

} // namespace cli
