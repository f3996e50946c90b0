#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

namespace inputs {

/// The mail files other than .msg messages and templates, as their names tell them apart.
enum class OtherMailKind
{
    Eml,
    Emlx,
    Mbox,
    Archive
};

/// The other mail files by name, in lower case: what a folder search looks for, what a plain run refuses, and
/// which reader a file goes to.
struct OtherMailSuffix
{
    QLatin1String suffix;
    OtherMailKind kind;
};
inline constexpr OtherMailSuffix OtherMailSuffixes[] = {{QLatin1String("eml"), OtherMailKind::Eml},
                                                        {QLatin1String("emlx"), OtherMailKind::Emlx},
                                                        {QLatin1String("mbox"), OtherMailKind::Mbox},
                                                        {QLatin1String("pst"), OtherMailKind::Archive},
                                                        {QLatin1String("ost"), OtherMailKind::Archive}};

/// The name patterns a folder search collects: "*.msg", and with the thorough reading the other mail files it
/// reads.
QStringList messageFilePatterns(bool thorough);

/// Whether the name is that of a mail file only the thorough reading reads (.eml, .emlx, .mbox, .pst, .ost).
bool isOtherMailFileName(const QString& path);

} // namespace inputs
