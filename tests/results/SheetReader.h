#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace testing {

/// Reads workbooks back with programs that have nothing to do with the writer: gnumeric's ssconvert for the
/// cells, python's zipfile for the sheet's own XML.
class SheetReader
{
public:
    /// Finds the programs while the search path is still the test's own.
    SheetReader();

    bool canReadCells() const;
    bool canReadXml() const;

    /// The first sheet's cells, row by row, as text; trailing empty cells of a row dropped.
    QList<QStringList> cells(const QString& workbook) const;
    /// The first sheet's XML.
    QString sheetXml(const QString& workbook) const;
    /// The width stored for each column (by 1-based number) that has one.
    QMap<int, double> columnWidths(const QString& workbook) const;

    /// Splits CSV text into rows of fields (RFC 4180 quoting).
    static QList<QStringList> parseCsv(const QString& text);

private:
    QString m_ssconvert;
    QString m_python;
};

} // namespace testing
