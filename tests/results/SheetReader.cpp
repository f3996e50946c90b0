/*
 * Reads an .xlsx workbook back through outside programs, so that a test can compare what was
 * stored with what it expects. Each reading makes its own temporary folder, which also serves as
 * the child's home, and goes through runReader. Cells travel from the workbook to a CSV file and
 * then through parseCsv; column widths are picked out of the sheet's XML by pattern. A failed
 * program run marks the running test as failed and yields empty output rather than stopping the
 * caller.
 */
#include "tests/results/SheetReader.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace testing {

namespace {

// The readers must not touch the user's home or desktop settings.
QProcessEnvironment sealedEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

// The 30 second limit, a crash and a non-zero exit code are treated alike: the child's error text
// goes into a recorded test failure. qFail does not leave the calling function, so callers still
// have to cope with the empty bytes returned.
QByteArray runReader(const QString& program, const QStringList& arguments, const QString& home)
{
    QProcess process;
    process.setProcessEnvironment(sealedEnvironment(home));
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QTest::qFail(
            qPrintable(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError())),
            __FILE__, __LINE__);
        return {};
    }
    return process.readAllStandardOutput();
}

} // namespace

SheetReader::SheetReader()
    : m_ssconvert(QStandardPaths::findExecutable(QStringLiteral("ssconvert"))),
      m_python(QStandardPaths::findExecutable(QStringLiteral("python3")))
{
}

bool SheetReader::canReadCells() const
{
    return !m_ssconvert.isEmpty();
}

bool SheetReader::canReadXml() const
{
    return !m_python.isEmpty();
}

QList<QStringList> SheetReader::cells(const QString& workbook) const
{
    QTemporaryDir work;
    const QString csv = work.filePath(QStringLiteral("sheet.csv"));
    // The program's standard output is not used here; the cells come from the CSV file. When the
    // run fails before writing it, the open below fails and the result has no rows.
    runReader(m_ssconvert, {QStringLiteral("--export-type=Gnumeric_stf:stf_csv"), workbook, csv}, work.path());
    QFile file(csv);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseCsv(QString::fromUtf8(file.readAll()));
}

QString SheetReader::sheetXml(const QString& workbook) const
{
    QTemporaryDir work;
    const QString script = QStringLiteral("import sys, zipfile\n"
                                          "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read("
                                          "'xl/worksheets/sheet1.xml'))\n");
    return QString::fromUtf8(runReader(m_python, {QStringLiteral("-c"), script, workbook}, work.path()));
}

QMap<int, double> SheetReader::columnWidths(const QString& workbook) const
{
    QMap<int, double> widths;
    // The pattern expects min, max and width as the first attributes, in this order. One element
    // may cover a range: min="2" max="4" width="10.5" puts 10.5 under 2, 3 and 4.
    static const QRegularExpression col(QStringLiteral(R"re(<col min="(\d+)" max="(\d+)" width="([0-9.]+)")re"));
    auto it = col.globalMatch(sheetXml(workbook));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        for (int c = m.captured(1).toInt(); c <= m.captured(2).toInt(); ++c)
            widths.insert(c, m.captured(3).toDouble());
    }
    return widths;
}

// A single pass with one state, inside or outside quotes. Commas and line breaks within quotes are
// part of the field; outside they end it.
QList<QStringList> SheetReader::parseCsv(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A doubled quote stands for one: "a""b" in quotes gives a"b.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(',')) {
            row.append(field);
            field.clear();
            any = true;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            row.append(field);
            // The line a,, gives the one cell a, and a blank line gives a row without cells.
            while (!row.isEmpty() && row.last().isEmpty())
                row.removeLast();
            rows.append(row);
            row.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    // The last line may lack a line break. Text ending in one adds no further row, because the
    // break has reset both field and flag.
    if (any || !field.isEmpty()) {
        row.append(field);
        while (!row.isEmpty() && row.last().isEmpty())
            row.removeLast();
        rows.append(row);
    }
    return rows;
}

} // namespace testing
