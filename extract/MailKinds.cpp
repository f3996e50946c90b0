#include "extract/MailKinds.h"

#include "extract/mail/MailFile.h"

#include <QFileInfo>

namespace extract {

namespace {

enum class Kind { None, Eml, Mbox };

Kind kindOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("eml"))
        return Kind::Eml;
    if (suffix == QLatin1String("mbox"))
        return Kind::Mbox;
    // A mail folder of a desktop mail program has no extension; a .msg file is never one.
    if (suffix != QLatin1String("msg") && mailfile::LooksLikeMbox(QFile::encodeName(path).toStdString()))
        return Kind::Mbox;
    return Kind::None;
}

/// Thrown from a delivery the run declined, to stop reading the file.
struct Stopped
{
};

} // namespace

QStringList MessageFilePatterns(bool thorough)
{
    if (thorough)
        return {QStringLiteral("*.msg"), QStringLiteral("*.eml"), QStringLiteral("*.mbox")};
    return {QStringLiteral("*.msg")};
}

bool ReadOtherMailFile(const QString& path, const DeliverFindings& deliver)
{
    const Kind kind = kindOf(path);
    if (kind == Kind::None)
        return false;
    const std::string file = QFile::encodeName(path).toStdString();
    const QString container = path + QStringLiteral("//");
    const auto sourceOf = [&](const std::string& name) {
        return name.empty() ? path : container + QString::fromStdString(name);
    };
    const auto onMessage = [&](mailfile::MailMessage&& message) {
        MessageFindings findings{sourceOf(message.name), {}, {}};
        AppendFound(message.pieces, findings.found);
        if (!deliver(std::move(findings)))
            throw Stopped();
    };
    // A problem names the message ("#N: reason") in an mbox; for a lone message it is only the reason.
    const auto onProblem = [&](const std::string& problem) {
        const QString text = QString::fromStdString(problem);
        const bool named = kind == Kind::Mbox && text.startsWith('#');
        MessageFindings findings{named ? container + text.section(QLatin1Char(':'), 0, 0) : path, {}, {}};
        findings.problem = (named ? container : path + QStringLiteral(": ")) + text;
        if (!deliver(std::move(findings)))
            throw Stopped();
    };
    try {
        const std::string error = kind == Kind::Eml ? mailfile::ReadEml(file, onMessage, onProblem)
                                                    : mailfile::ReadMbox(file, onMessage, onProblem);
        if (!error.empty())
            deliver({path, {}, path + QStringLiteral(": not a readable mail file: ") + QString::fromStdString(error)});
    } catch (const Stopped&) {
    }
    return true;
}

} // namespace extract
