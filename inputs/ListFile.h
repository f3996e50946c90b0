#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace inputs {

/// The text of a list file: UTF-8 (a leading byte-order mark dropped), or Latin-1 when the bytes are not valid
/// UTF-8.
QString decodeListFile(const QByteArray& bytes);

/// The entries of a list file's text. A line ends at CR or CR LF, and every LF inside a line splits it again, so
/// each of CR, CR LF and LF ends an entry; an LF CR pair ends two. Every piece is an entry, empty ones too, except
/// after the line end that closes the text.
QStringList splitListLines(const QString& text);

/// The same entries one by one, each handed to entry as soon as its end is found; entry returns false to stop.
void forEachListLine(const QString& text, const std::function<bool(QString&& entry)>& entry);

} // namespace inputs
