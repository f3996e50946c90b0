// Writes the partial-file fuzzer's seeds into a folder: the shards of a few small runs as PartialWriter writes
// them, each run's files joined by the record separator (0x1E) the fuzzer splits at.
#include "cli/PartialResults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdio>

namespace {

extract::Found found(const char* address, const char* field = "", const char* name = "", const char* role = "")
{
    return {QString::fromUtf8(address), QString::fromUtf8(field), QString::fromUtf8(name), QString::fromUtf8(role)};
}

extract::MessageFindings message(const QString& source, std::vector<extract::Found> found)
{
    extract::MessageFindings findings;
    findings.source = source;
    findings.found = std::move(found);
    return findings;
}

/// Writes the shards of one run, each message at position p going to shard p mod count, into one seed file. The
/// messages of a split input go to the shard `shardOf` gives by their index, each followed by a checkpoint line.
bool writeRun(const QString& folder,
              const QString& name,
              const QString& reading,
              int count,
              const std::vector<std::pair<qint64, extract::MessageFindings>>& messages,
              qint64 inputs,
              const std::vector<cli::SplitInput>& split = {},
              const std::function<int(size_t message)>& shardOf = {})
{
    QByteArray joined;
    // A shard that gets no message is written all the same: of six shards and positions 0, 1, 2
    // and 4, shards 3 and 5 hold none, so the seeds cover such shards too.
    for (int shard = 0; shard < count; ++shard) {
        cli::PartialHeader header;
        header.shardIndex = shard;
        header.shardCount = count;
        header.reading = reading;
        // A count of inputs, not of messages: `plain` goes with five inputs but has no message at
        // position 3.
        header.inputs = inputs;
        header.inputsDigest = cli::InputsDigest({QStringLiteral("/srv/mail/a.msg")});
        header.inputProblems = {QStringLiteral("@/srv/lists/missing.txt: No such file or directory")};
        header.split = split;
        const QString path = folder + QStringLiteral("/%1-%2.jsonl").arg(name).arg(shard);
        cli::PartialWriter writer(path, header, false);
        for (size_t i = 0; i < messages.size(); ++i) {
            const qint64 position = messages[i].first;
            const extract::MessageFindings& findings = messages[i].second;
            // With no split inputs this is false for all messages, and `&&` below then never calls
            // shardOf, which is empty by default and would throw.
            const bool isSplit = std::any_of(split.begin(), split.end(),
                                             [&](const cli::SplitInput& input) { return input.position == position; });
            if (isSplit && shardOf(i) == shard) {
                writer.add(position, findings);
                writer.checkpoint({position, 1000, 1});
            } else if (!isSplit && position % count == shard) {
                // Of three shards, position 4 goes to 4 mod 3 = 1, beside position 1. Messages
                // sharing a position land in one shard in their given order, with no checkpoint
                // after them.
                writer.add(position, findings);
            }
        }
        // commit gives an empty text on success. It has to come before the file is read back
        // below.
        if (!writer.commit().isEmpty())
            return false;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // The separator goes between files, not before the first: three shards give two
        // separators, one shard none, and the fuzzer's split gives back the files as written.
        if (shard > 0)
            joined += '\x1e';
        joined += file.readAll();
        file.close();
        file.remove();
    }
    QFile seed(folder + QLatin1Char('/') + name);
    // A short write counts as a failure as well, so a cut seed is not reported as written.
    return seed.open(QIODevice::WriteOnly) && seed.write(joined) == joined.size();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: make-partial-seeds FOLDER\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    // Shared by all three message lists, at positions 1, 3 and 2, so that each run has a message
    // with a date.
    extract::MessageFindings dated =
        message(QStringLiteral("/srv/mail/b.msg"), {found("ann@example.com"), found("bob.smith@mail.example.org")});
    dated.date = QDateTime::fromString(QStringLiteral("2014-03-04T14:05:09.000Z"), Qt::ISODateWithMs);
    extract::MessageFindings unreadable;
    unreadable.source = QStringLiteral("/srv/mail/c.msg");
    unreadable.problem = QStringLiteral("/srv/mail/c.msg: not a regular file");
    // Position 3 is left without a message. The first message holds one address in two spellings
    // that differ in case.
    const std::vector<std::pair<qint64, extract::MessageFindings>> plain{
        {0, message(QStringLiteral("/srv/mail/a.msg"), {found("ann@example.com"), found("ANN@example.com")})},
        {1, dated},
        {2, unreadable},
        {4, message(QStringLiteral("/srv/mail/e.msg"), {found("x_y-z@[10.0.0.1]")})},
    };
    // A thorough run: fields, names and roles, and a mail file whose messages share one position.
    const std::vector<std::pair<qint64, extract::MessageFindings>> thorough{
        {0, message(QStringLiteral("/srv/mail/a.msg"), {found("ann@example.com", "From", "Ann Example", "from"),
                                                        found("bob@example.com", "embedded/To", "", "to"),
                                                        found("j\u00f6rg@b\u00fccher.example", "body", "", "body")})},
        {1, message(QStringLiteral("/srv/mail/box.mbox//#1"), {found("carol@example.net", "Cc", "Carol", "cc")})},
        {1, message(QStringLiteral("/srv/mail/box.mbox//#2"), {found("dave@example.net", "Reply-To", "", "reply-to")})},
        {3, dated},
    };
    // One mbox split among three shards, each numbering its part's messages from 1.
    const std::vector<std::pair<qint64, extract::MessageFindings>> split{
        {0, message(QStringLiteral("/srv/mail/a.msg"), {found("ann@example.com", "From", "Ann", "from")})},
        {1, message(QStringLiteral("/srv/mail/big.mbox//#1"), {found("carol@example.net", "Cc", "Carol", "cc")})},
        {1, message(QStringLiteral("/srv/mail/big.mbox//#2"), {found("dave@example.net", "To", "", "to")})},
        {1, message(QStringLiteral("/srv/mail/big.mbox//#1"), {found("erin@example.net", "To", "", "to")})},
        {2, dated},
    };
    // Stops at the first run that fails. In the split run shardOf sends messages 1 and 2 to shard
    // 0 and message 3 to shard 2; messages 0 and 4, not split, go by their positions 0 and 2 to
    // shards 0 and 2. Shard 1 is left without a message.
    const bool written =
        writeRun(folder, QStringLiteral("converter-one"), QStringLiteral("converter"), 1, plain, 5) &&
        writeRun(folder, QStringLiteral("converter-three"), QStringLiteral("converter"), 3, plain, 5) &&
        writeRun(folder, QStringLiteral("isolated-six"), QStringLiteral("isolated"), 6, plain, 5) &&
        writeRun(folder, QStringLiteral("thorough-two"), QStringLiteral("thorough"), 2, thorough, 4) &&
        writeRun(folder, QStringLiteral("thorough-split"), QStringLiteral("thorough"), 3, split, 3,
                 {{1, true, 5000000}}, [](size_t message) { return message == 3 ? 2 : 0; });
    if (!written) {
        std::fputs("make-partial-seeds: cannot write the seeds\n", stderr);
        return 1;
    }
    return 0;
}
