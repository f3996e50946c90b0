#include "extract/MailKinds.h"

#include "extract/pst/PstFile.h"

#include <QFile>

namespace extract {

namespace {

bool isArchive(const QString& path)
{
    return path.endsWith(QStringLiteral(".pst"), Qt::CaseInsensitive) ||
           path.endsWith(QStringLiteral(".ost"), Qt::CaseInsensitive);
}

/// Every message of a .pst/.ost archive as ARCHIVE//Folder/Sub folder/#N, one at a time; a damaged item or folder
/// is delivered as a problem under its own name and the archive goes on.
void readArchive(const QString& path, const DeliverFindings& deliver)
{
    bool stopped = false;
    const auto message = [&](pstfile::ArchiveMessage&& m) {
        MessageFindings findings{path + QStringLiteral("//") + QString::fromStdString(m.name), {}, {}};
        AppendFound(m.pieces, findings.found);
        stopped = !deliver(std::move(findings));
    };
    const auto problem = [&](const std::string& text) {
        const QString where = path + QStringLiteral("//") + QString::fromStdString(text);
        const qsizetype colon = where.indexOf(QStringLiteral(": "), path.size() + 2);
        stopped = !deliver({colon < 0 ? where : where.left(colon), {}, where});
    };
    const std::string error =
        pstfile::ReadArchive(QFile::encodeName(path).toStdString(), message, problem, [&] { return stopped; });
    if (!error.empty())
        deliver({path, {}, path + QStringLiteral(": ") + QString::fromStdString(error)});
}

} // namespace

QStringList MessageFilePatterns(bool thorough)
{
    if (thorough)
        return {QStringLiteral("*.msg"), QStringLiteral("*.pst"), QStringLiteral("*.ost")};
    return {QStringLiteral("*.msg")};
}

bool ReadOtherMailFile(const QString& path, const DeliverFindings& deliver)
{
    if (!isArchive(path))
        return false;
    readArchive(path, deliver);
    return true;
}

} // namespace extract
