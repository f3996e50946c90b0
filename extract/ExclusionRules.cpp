/*
 * Turns lines of exclusion text into four kinds of rule and tests addresses against them. Rules
 * and addresses go through the same case folding, so the later lookups can compare exactly.
 * Parsing adds to the rules already held and stops at the first bad line, leaving the rules above
 * it in force. A test tries the set lookups first, then the parent domains, and the patterns last.
 */
#include "extract/ExclusionRules.h"

#include <QFile>

namespace extract {

namespace {

QString asciiLower(QStringView text)
{
    QString out = text.toString();
    for (QChar& c : out) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return out;
}

bool isDomain(QStringView text)
{
    // Requiring a dot also refuses empty text and single labels such as "localhost".
    return text.contains(u'.') && !text.startsWith(u'.') && !text.endsWith(u'.') && !text.contains(u'@') &&
           !text.contains(QLatin1String(".."));
}

} // namespace

QRegularExpression globExpression(const QString& glob)
{
    QString pattern;
    for (qsizetype i = 0; i < glob.size(); ++i) {
        const QChar c = glob[i];
        if (c == u'*') {
            pattern += QLatin1String(".*");
        } else if (c == u'?') {
            pattern += u'.';
        } else if (c == u'[') {
            // The search starts at i + 2 so that a "]" directly after "[" belongs to the set:
            // "[]a]" gives the set "]a". With no closing bracket, the "[" stands for itself.
            const qsizetype close = glob.indexOf(u']', i + 2);
            if (close < 0) {
                pattern += QLatin1String("\\[");
                continue;
            }
            QString set = glob.mid(i + 1, close - i - 1);
            if (set.startsWith(u'!'))
                set[0] = u'^';
            // Doubled so that a backslash in a set stays a plain character instead of escaping the
            // next one.
            set.replace(QLatin1String("\\"), QLatin1String("\\\\"));
            pattern += u'[' + set + u']';
            i = close;
        } else {
            pattern += QRegularExpression::escape(QString(c));
        }
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

QString comparableAddress(const QString& address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    if (at < 0)
        return asciiLower(address);
    return asciiLower(QStringView(address).left(at)) + u'@' + address.mid(at + 1).toLower();
}

QString ExclusionRules::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return path + QStringLiteral(": ") + file.errorString();
    return addText(QString::fromUtf8(file.readAll()), path);
}

QString ExclusionRules::addText(const QString& text, const QString& where)
{
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString rule = lines[i];
        // A "#" cuts the line wherever it stands, even inside an address.
        if (const qsizetype hash = rule.indexOf(u'#'); hash >= 0)
            rule.truncate(hash);
        // Trimming also drops the carriage return that splitting at the line feed leaves on CRLF
        // text.
        rule = rule.trimmed();
        if (rule.isEmpty())
            continue;
        const auto bad = [&](const QString& why) {
            return QStringLiteral("%1:%2: %3: %4").arg(where).arg(i + 1).arg(why, lines[i].trimmed());
        };
        if (rule.contains(u' ') || rule.contains(u'\t'))
            return bad(QStringLiteral("one rule a line, without spaces"));
        // Tested before the "@" and "." prefixes, so "@*.com" is a glob on the whole address, not
        // a domain rule.
        if (rule.contains(u'*') || rule.contains(u'?') || rule.contains(u'[')) {
            // Compared in the same case-free form as the addresses.
            QRegularExpression glob = globExpression(comparableAddress(rule));
            if (!glob.isValid())
                return bad(QStringLiteral("not a pattern"));
            m_globs.append(std::move(glob));
        } else if (rule.startsWith(u'@')) {
            if (!isDomain(QStringView(rule).mid(1)))
                return bad(QStringLiteral("not a domain after \"@\""));
            m_domains.insert(rule.mid(1).toLower());
        } else if (rule.startsWith(u'.')) {
            if (!isDomain(QStringView(rule).mid(1)))
                return bad(QStringLiteral("not a domain after \".\""));
            m_parents.append(rule.toLower());
        } else {
            const qsizetype at = rule.lastIndexOf(u'@');
            // A bare "example.com" has no "@", so it is refused here rather than taken for a
            // domain.
            if (at <= 0 || !isDomain(QStringView(rule).mid(at + 1)))
                return bad(QStringLiteral("not an address, @domain, .domain or pattern"));
            m_addresses.insert(comparableAddress(rule));
        }
    }
    return {};
}

bool ExclusionRules::excludes(const QString& address) const
{
    if (isEmpty())
        return false;
    const QString comparable = comparableAddress(address);
    if (m_addresses.contains(comparable))
        return true;
    // Without an "@" the index is -1, so the whole text counts as the domain.
    const QString domain = comparable.mid(comparable.lastIndexOf(u'@') + 1);
    if (m_domains.contains(domain))
        return true;
    for (const QString& parent : m_parents) {
        // The kept dot makes ".a.com" match "x.a.com" but not "xa.com"; the second test catches
        // "a.com" itself.
        if (domain.endsWith(parent) || QStringView(parent).mid(1) == domain)
            return true;
    }
    for (const QRegularExpression& glob : m_globs) {
        if (glob.match(comparable).hasMatch())
            return true;
    }
    return false;
}

} // namespace extract
