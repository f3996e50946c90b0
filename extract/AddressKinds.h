#pragma once

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>

namespace extract {

/// What an address stands for.
enum class AddressKind
{
    Person,
    Role,  ///< a shared mailbox: postmaster, support, info, ...
    List,  ///< a mailing list's posting address
    Robot, ///< no-reply, bounce and list service addresses, and senders of automated mail
};

/// "person", "role", "list" or "robot".
QString kindName(AddressKind kind);

/// The tables of local parts that name robots and shared mailboxes. A table is text, one rule a line: "robot NAME"
/// or "role NAME", NAME a local part or a glob on it (`*-bounces`); "#" starts a comment. Forms that return mail to
/// a machine (SRS0=, SRS1=, an address encoded into the local part with "=") are robots whatever the tables say.
class NameTables
{
public:
    /// Adds the rules of a table file; the error text ("FILE: reason", "FILE:LINE: ...") when it cannot be read or
    /// a line is no rule.
    QString load(const QString& path);
    /// The same for a table's text; `where` names it in errors.
    QString addText(const QString& text, const QString& where);

    /// Robot, Role or Person, by the local part alone (and by it without a "+tag").
    AddressKind kindOf(const QString& address) const;

    bool isEmpty() const
    {
        return m_names[0].isEmpty() && m_names[1].isEmpty() && m_globs[0].isEmpty() && m_globs[1].isEmpty();
    }

private:
    AddressKind tableKind(const QString& local) const;

    QSet<QString> m_names[2]; // robot, role
    QList<QRegularExpression> m_globs[2];
};

/// The table the program comes with, in its data folder: bin/../share/addrovex/roles.txt when installed, else
/// roles.txt beside the executable (the build tree).
QString defaultNameTableFile(const QString& executableFolder);

} // namespace extract
