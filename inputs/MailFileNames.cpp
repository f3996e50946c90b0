#include "inputs/MailFileNames.h"

#include <QStringView>
#include <algorithm>
#include <iterator>

namespace inputs {

QStringList messageFilePatterns(bool thorough)
{
    QStringList patterns{QStringLiteral("*.msg")};
    if (thorough) {
        // Templates are .msg messages under another name; the rest are the other mail files.
        patterns.append(QStringLiteral("*.oft"));
        for (const OtherMailSuffix& mail : OtherMailSuffixes)
            patterns.append(QStringLiteral("*.") + mail.suffix);
        patterns.append(QStringLiteral("mbox"));
    }
    return patterns;
}

bool isOtherMailFileName(const QString& path)
{
    // The suffix as QFileInfo gives it (after the name's last dot), without making one: a plain run asks this of
    // every listed path.
    const QStringView name = QStringView(path).mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const auto isKind = [](QStringView suffix, Qt::CaseSensitivity sensitivity) {
        return std::any_of(std::begin(OtherMailSuffixes), std::end(OtherMailSuffixes),
                           [&](const OtherMailSuffix& mail) { return suffix.compare(mail.suffix, sensitivity) == 0; });
    };
    // ASCII letters fold only onto each other; beyond ASCII only toLower() says what the lower-cased suffix is
    // (case folding would take a long s for an s).
    const QStringView suffix = name.mid(dot + 1);
    if (std::all_of(suffix.begin(), suffix.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return isKind(suffix, Qt::CaseInsensitive);
    return isKind(suffix.toString().toLower(), Qt::CaseSensitive);
}

} // namespace inputs
