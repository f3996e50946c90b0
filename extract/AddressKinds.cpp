/*
 * Sorts addresses into robots, shared mailboxes and persons by their local part alone. Rule text
 * is read line by line into two tables, each a set of plain names and a list of globs, and loading
 * adds to what is already there. A lookup lowercases the local part, tests it for return-path
 * forms first and then asks the tables. Rules must be loaded before lookups: with empty tables
 * everything but a return path counts as a person.
 */
#include "extract/AddressKinds.h"

#include "extract/ExclusionRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace extract {

namespace {

// Indexes into m_names and m_globs, so they must stay within those arrays' two elements.
constexpr int RobotTable = 0;
constexpr int RoleTable = 1;

/// A return path that carries another address in its local part: SRS (SRS0=hash=tt=example.org=alice) or VERP
/// (list-bounces+alice=example.org): after an "=" comes a domain.
bool isReturnPath(const QString& local)
{
    if (local.startsWith(QLatin1String("srs0=")) || local.startsWith(QLatin1String("srs1=")))
        return true;
    const qsizetype equals = local.lastIndexOf(u'=');
    if (equals < 0)
        return false;
    // The domain test wants a dot with text on both sides: "example.org" has its first dot at 7 of
    // 11 characters and passes, while "b", ".org" and "org." do not.
    const QStringView after = QStringView(local).mid(equals + 1);
    const qsizetype dot = after.indexOf(u'.');
    return dot > 0 && dot + 1 < after.size();
}

} // namespace

QString kindName(AddressKind kind)
{
    switch (kind) {
    case AddressKind::Role:
        return QStringLiteral("role");
    case AddressKind::List:
        return QStringLiteral("list");
    case AddressKind::Robot:
        return QStringLiteral("robot");
    case AddressKind::Person:
        break;
    }
    return QStringLiteral("person");
}

QString NameTables::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return path + QStringLiteral(": ") + file.errorString();
    return addText(QString::fromUtf8(file.readAll()), path);
}

QString NameTables::addText(const QString& text, const QString& where)
{
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (const qsizetype hash = line.indexOf(u'#'); hash >= 0)
            line.truncate(hash);
        const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const int table = words.size() != 2                    ? -1
                          : words[0] == QLatin1String("robot") ? RobotTable
                          : words[0] == QLatin1String("role")  ? RoleTable
                                                               : -1;
        // The first bad line ends the reading; rules from the lines before it stay in the tables.
        if (table < 0 || words[1].contains(u'@'))
            return QStringLiteral("%1:%2: not \"robot NAME\" or \"role NAME\": %3")
                .arg(where)
                .arg(i + 1)
                .arg(lines[i].trimmed());
        // Lowercase, because kindOf() lowercases the local part before looking it up.
        const QString name = words[1].toLower();
        if (name.contains(u'*') || name.contains(u'?') || name.contains(u'[')) {
            m_globs[table].append(globExpression(name));
        } else {
            m_names[table].insert(name);
        }
    }
    return {};
}

AddressKind NameTables::tableKind(const QString& local) const
{
    // Robots come first, so a name that both tables match is a robot.
    for (int table : {RobotTable, RoleTable}) {
        bool found = m_names[table].contains(local);
        for (qsizetype i = 0; !found && i < m_globs[table].size(); ++i)
            found = m_globs[table][i].match(local).hasMatch();
        if (found)
            return table == RobotTable ? AddressKind::Robot : AddressKind::Role;
    }
    return AddressKind::Person;
}

AddressKind NameTables::kindOf(const QString& address) const
{
    const qsizetype at = address.lastIndexOf(u'@');
    const QString local = address.left(at < 0 ? address.size() : at).toLower();
    if (isReturnPath(local))
        return AddressKind::Robot;
    AddressKind kind = tableKind(local);
    // The whole local part is tried first, so "support+eu" can have a rule of its own; otherwise
    // "support" decides. A leading plus is not cut, as nothing would be left to look up.
    if (const qsizetype plus = local.indexOf(u'+'); kind == AddressKind::Person && plus > 0)
        kind = tableKind(local.left(plus));
    return kind;
}

QString defaultNameTableFile(const QString& executableFolder)
{
    const QString installed = QDir(executableFolder).absoluteFilePath(QStringLiteral("../share/addrovex/roles.txt"));
    if (QFileInfo::exists(installed))
        return QDir::cleanPath(installed);
    return QDir(executableFolder).absoluteFilePath(QStringLiteral("roles.txt"));
}

} // namespace extract
