#include "results/TextFile.h"

#include "platform/Failure.h"
#include "platform/RowList.h"
#include "results/SaveTarget.h"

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

/// Lines go out in blocks, and every block is checked: Qt's own buffer can drop the rest of a short write
/// (a full disk) without any error, and the file would then be committed cut short.
class LineWriter
{
public:
    explicit LineWriter(SaveTarget& file) : m_file(file)
    {
        m_block.reserve(BlockSize + 4096);
    }

    void write(const QString& line)
    {
        m_block += line.toUtf8();
        m_block += "\r\n";
        if (m_block.size() >= BlockSize)
            flush();
    }

    void flush()
    {
        if (m_block.isEmpty())
            return;
        const qint64 written = m_file.device().write(m_block);
        if (written != m_block.size()) {
            if (written >= 0)
                m_file.fail(QStringLiteral("the disk is full or the file too large"));
            m_file.fail();
        }
        m_block.clear();
    }

private:
    static constexpr qsizetype BlockSize = 64 * 1024;
    SaveTarget& m_file;
    QByteArray m_block;
};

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

    // Written beside the target and renamed over it at the end, so a failed write never costs the old file
    // (a device or FIFO is written straight into).
    SaveTarget file(fileName);
    file.open();
    LineWriter lines(file);

    QStringList titles;
    const int columns = list.columnCount();
    for (int column = 0; column < columns; ++column) {
        yieldOnce(yield);
        titles.append(list.columnTitle(column));
    }
    lines.write(LayoutLine(titles, widths, TextLayout::File));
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
        lines.write(line);
    }

    lines.flush();
    file.commit();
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
