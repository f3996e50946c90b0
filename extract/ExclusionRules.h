#pragma once

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>

namespace extract {

/// Addresses a user does not want listed, one rule a line: an address, "@domain" (that domain), ".domain" (it and
/// its subdomains) or a glob on the whole address (* ? [...]); "#" starts a comment. Letter case does not count in
/// the domain, nor in ASCII letters of the local part.
class ExclusionRules
{
public:
    /// Adds the rules of a file; the error text ("FILE: reason", "FILE:LINE: ...") when it cannot be read or a line
    /// is no rule.
    QString load(const QString& path);
    /// The same for a file's text; `where` names it in errors.
    QString addText(const QString& text, const QString& where);

    bool excludes(const QString& address) const;

    bool isEmpty() const
    {
        return m_addresses.isEmpty() && m_domains.isEmpty() && m_parents.isEmpty() && m_globs.isEmpty();
    }

private:
    QSet<QString> m_addresses;
    QSet<QString> m_domains;
    QList<QString> m_parents; ///< ".domain" rules, with their dot
    QList<QRegularExpression> m_globs;
};

/// A glob (* any run, ? one character, [...] one of a set) as an expression matching the whole text; "/" is a
/// character like any other.
QRegularExpression globExpression(const QString& glob);

/// An address with the letter case that does not count taken out: ASCII letters of the local part and every letter
/// of the domain in lower case.
QString comparableAddress(const QString& address);

} // namespace extract
