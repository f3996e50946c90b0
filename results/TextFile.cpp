#include "results/TextFile.h"

#include "platform/Failure.h"
#include "platform/RowList.h"

#include <QSaveFile>
#include <cmath>

namespace results {

namespace {

void yieldOnce(const Yield& yield)
{
    if (yield)
        yield();
}

QString writingText(const QString& fileName)
{
    return QStringLiteral("Writing file: ") + FileNameOfPath(fileName);
}

[[noreturn]] void fail(const QSaveFile& file, const QString& fileName)
{
    throw platform::Failure(QStringLiteral("Cannot write ") + fileName + QStringLiteral(": ") + file.errorString());
}

void writeLine(QSaveFile& file, const QString& fileName, const QString& line)
{
    const QByteArray bytes = (line + QStringLiteral("\r\n")).toUtf8();
    if (file.write(bytes) != bytes.size())
        fail(file, fileName);
}

} // namespace

QString FileNameOfPath(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

int WritingProgressValue(int row, int rows)
{
    if (rows <= 0)
        return 100;
    // From 2,000 rows on, the first term lifts the last rows past 100; the bar ends at 100.
    const double value = (double(rows / 2000) + row) * 100.0 / rows;
    return qMin(100, int(std::lround(value)));
}

void SaveListViewToTextFile(const platform::RowList& list,
                            const QString& fileName,
                            ProgressDisplay* progress,
                            const Yield& yield)
{
    auto step = [&](int value) {
        if (!progress)
            return;
        yieldOnce(yield);
        progress->setValue(value);
        progress->setText(writingText(fileName));
        yieldOnce(yield);
    };

    step(1);
    const QList<int> widths = ColumnWidths(list, TextLayout::File, yield);
    step(10);

    // Written beside the target and renamed over it at the end, so a failed write never costs the old file.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        fail(file, fileName);

    QStringList titles;
    const int columns = list.columnCount();
    for (int column = 0; column < columns; ++column) {
        yieldOnce(yield);
        titles.append(list.columnTitle(column));
    }
    writeLine(file, fileName, LayoutLine(titles, widths, TextLayout::File));
    step(20);

    const int rows = list.rowCount();
    for (int row = 0; row < rows; ++row) {
        yieldOnce(yield);
        if (!list.isChecked(row))
            continue;
        const QString line = LayoutLine(RowCells(list, row, yield), widths, TextLayout::File);
        if (progress) {
            yieldOnce(yield);
            const int number = row + 1;
            progress->setValue(WritingProgressValue(number, list.rowCount()));
            if (number % 1000 == 0)
                progress->setText(writingText(fileName) + QStringLiteral(" (") + QString::number(number) +
                                  QLatin1Char(')'));
            yieldOnce(yield);
        }
        writeLine(file, fileName, line);
    }

    if (!file.commit())
        fail(file, fileName);
    if (progress) {
        progress->setValue(100);
        progress->setText(QStringLiteral("Done."));
        progress->setValue(0);
        progress->setText(QStringLiteral("Progress Bar"));
    }
}

void WriteResultsTextFile(const platform::RowList& list, const QString& fileName)
{
    SaveListViewToTextFile(list, fileName, nullptr);
}

} // namespace results
