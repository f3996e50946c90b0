/*
 * Writes the checked rows of a list into a spreadsheet workbook through a writer library loaded at
 * run time, then reads the finished file back to check it. Workbook::writeText() also records the
 * longest text of each column, fitColumns() turns those lengths into widths, and save() closes the
 * book, after which all three throw. FillWorkbook drives the cells and the widths but leaves
 * saving to its caller. WriteResultsWorkbook runs the whole path in a scratch folder and copies
 * the result to the target through SaveTarget.
 */
#include "results/Workbook.h"

#include "platform/Failure.h"
#include "platform/Module.h"
#include "platform/RowList.h"
#include "platform/SignalCleanUp.h"
#include "results/SaveTarget.h"
#include "results/XlsxModule.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <zlib.h>

namespace results {

namespace {

// The widest column a sheet can have, in characters.
constexpr double MaxColumnWidth = 255.0;

/// The writer's functions, from its library loaded by the first workbook; throws when it cannot be loaded.
const XlsxTable& writer(const QString& path)
{
    // Loaded once and kept for the rest of the run, because each Workbook holds a pointer to the
    // table.
    static const platform::Module module(XlsxModuleFile, XlsxModuleEntry);
    if (!module.table())
        throw platform::Failure(QStringLiteral("Cannot create a workbook for ") + path + QStringLiteral(": ") +
                                module.error());
    return *static_cast<const XlsxTable*>(module.table());
}

[[noreturn]] void fail(const XlsxTable& xlsx, const QString& what, lxw_error error)
{
    throw platform::Failure(what + QStringLiteral(": ") + QString::fromUtf8(xlsx.errorText(error)));
}

// Zip numbers are little-endian; reading byte by byte makes alignment and the host's byte order
// irrelevant. The bytes 34 12 give 0x1234. There is no range check, so the caller must know that
// two bytes are there.
quint32 le16(const QByteArray& bytes, qsizetype at)
{
    const auto* u = reinterpret_cast<const uchar*>(bytes.constData() + at);
    return quint32(u[0]) | quint32(u[1]) << 8;
}

quint32 le32(const QByteArray& bytes, qsizetype at)
{
    return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

/// The bytes of one stored or deflated zip member; nullopt when they cannot be had.
std::optional<QByteArray>
memberData(const QByteArray& zip, quint32 method, qint64 offset, qint64 packedSize, qint64 size)
{
    // The fixed part of a local header takes 30 bytes; it must fit before its signature and
    // lengths are read.
    if (offset < 0 || offset > zip.size() - 30 || le32(zip, offset) != 0x04034b50)
        return std::nullopt;
    // The lengths of the name and the extra field come from the local header itself, as the extra
    // field may differ from the one in the central directory. A header at 100 with a name of 11
    // bytes and no extra field puts the data at 141.
    const qint64 start = offset + 30 + le16(zip, offset + 26) + le16(zip, offset + 28);
    // A part that claims more than 1 GiB unpacked is refused before memory is set aside for it.
    if (start > zip.size() || packedSize > zip.size() - start || size > (qint64(1) << 30))
        return std::nullopt;
    if (method == 0)
        return packedSize == size ? std::optional(zip.mid(start, packedSize)) : std::nullopt;
    if (method != 8)
        return std::nullopt;
    QByteArray data(size, Qt::Uninitialized);
    z_stream stream{};
    // Negative window bits tell zlib to expect raw deflate data, as a zip member has no zlib
    // header or trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.constData() + start));
    stream.avail_in = uInt(packedSize);
    stream.next_out = reinterpret_cast<Bytef*>(data.data());
    stream.avail_out = uInt(size);
    // The buffer has exactly the size the directory states, so one call must reach the end of the
    // stream. Data that unpacks to more or to less fails the test below.
    const int result = inflate(&stream, Z_FINISH);
    const bool whole = result == Z_STREAM_END && stream.total_out == uLong(size);
    inflateEnd(&stream);
    return whole ? std::optional(data) : std::nullopt;
}

/// The writer can miss a failed write of its temporary files (a full disk) and still report success: the
/// workbook then holds cut-off parts. Checks that every part of the file is there and complete XML.
bool isCompleteWorkbook(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray zip = file.readAll();
    // The end-of-central-directory record closes the file (the writer adds no comment).
    const qsizetype end = zip.size() - 22;
    if (end < 0 || le32(zip, end) != 0x06054b50)
        return false;
    const qint64 entries = le16(zip, end + 10);
    qint64 at = le32(zip, end + 16);
    // The directory must end exactly where the end record starts, which shows up bytes lost or
    // added between them. A directory of 500 bytes at 9000 needs the record at 9500.
    if (entries == 0 || at + qint64(le32(zip, end + 12)) != end)
        return false;
    for (qint64 i = 0; i < entries; ++i) {
        if (at > end - 46 || le32(zip, at) != 0x02014b50)
            return false;
        const qint64 nameLength = le16(zip, at + 28);
        const QByteArray name = zip.mid(at + 46, nameLength);
        const std::optional<QByteArray> data =
            memberData(zip, le16(zip, at + 10), le32(zip, at + 42), le32(zip, at + 20), le32(zip, at + 24));
        if (!data ||
            crc32(0, reinterpret_cast<const Bytef*>(data->constData()), uInt(data->size())) != le32(zip, at + 16))
            return false;
        // The checksum cannot reveal a part that was already cut off when it was packed, since it
        // matches the short data. Parsing to the end does, because the closing tags are then gone.
        if (name.endsWith(".xml") || name.endsWith(".rels")) {
            QXmlStreamReader xml(*data);
            while (!xml.atEnd())
                xml.readNext();
            if (xml.hasError())
                return false;
        }
        // An entry is 46 fixed bytes followed by name, extra field and comment; with a name of 11
        // bytes and nothing else the next one starts 57 bytes on.
        at += 46 + nameLength + le16(zip, at + 30) + le16(zip, at + 32);
    }
    return true;
}

} // namespace

Workbook::Workbook(const QString& path, const QString& scratchFolder) : m_path(path), m_xlsx(&writer(path))
{
    lxw_workbook_options options{};
    if (!scratchFolder.isEmpty()) {
        // The options take a bare pointer, so the encoded path is kept in a member and not in a
        // temporary.
        m_scratch = QFile::encodeName(scratchFolder);
        options.tmpdir = m_scratch.data();
    }
    m_book = m_xlsx->newWorkbook(QFile::encodeName(path).constData(), &options);
    if (m_book)
        m_sheet = m_xlsx->addWorksheet(m_book, nullptr);
    if (!m_sheet)
        throw platform::Failure(QStringLiteral("Cannot create a workbook for ") + path);
}

// Frees a book that was never saved. save() sets m_book to null, so a closed book is not freed a
// second time.
Workbook::~Workbook()
{
    if (m_book)
        m_xlsx->free(m_book);
}

QString Workbook::path() const
{
    return m_path;
}

void Workbook::writeText(int row, int column, const QString& text)
{
    if (!m_book)
        throw platform::Failure(QStringLiteral("The workbook is already closed"));
    // Checked before the casts below, which could turn a negative or too large index into a valid
    // one. Messages count from 1: row 0, column 2 is shown as (1, 3).
    if (row < 0 || row >= LXW_ROW_MAX || column < 0 || column >= LXW_COL_MAX)
        fail(*m_xlsx, QStringLiteral("Cannot write cell (%1, %2)").arg(row + 1).arg(column + 1),
             LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
    const lxw_error error =
        m_xlsx->writeString(m_sheet, lxw_row_t(row), lxw_col_t(column), text.toUtf8().constData(), nullptr);
    if (error != LXW_NO_ERROR)
        fail(*m_xlsx, QStringLiteral("Cannot write cell (%1, %2)").arg(row + 1).arg(column + 1), error);
    // Reached only when the cell was accepted. Columns skipped over get length 0: a first write to
    // column 3 leaves 0 for columns 0 to 2.
    if (m_longest.size() <= column)
        m_longest.resize(column + 1);
    m_longest[column] = qMax(m_longest[column], int(text.size()));
}

void Workbook::fitColumns()
{
    if (!m_book)
        throw platform::Failure(QStringLiteral("The workbook is already closed"));
    // A longest text of 12 gives width 13, one of 254 or more gives 255, and a column with nothing
    // but empty texts gets the default width.
    for (int column = 0; column < m_longest.size(); ++column) {
        // One character more than the longest text leaves the margin a fitted column has.
        const double width = m_longest[column] == 0 ? LXW_DEF_COL_WIDTH : qMin(MaxColumnWidth, m_longest[column] + 1.0);
        const lxw_error error = m_xlsx->setColumn(m_sheet, lxw_col_t(column), lxw_col_t(column), width, nullptr);
        if (error != LXW_NO_ERROR)
            fail(*m_xlsx, QStringLiteral("Cannot set the width of column %1").arg(column + 1), error);
    }
}

void Workbook::save()
{
    if (!m_book)
        throw platform::Failure(QStringLiteral("The workbook is already closed"));
    lxw_workbook* book = m_book;
    m_book = nullptr; // closing frees the workbook, whether or not the file could be written
    const lxw_error error = m_xlsx->close(book);
    if (error != LXW_NO_ERROR)
        fail(*m_xlsx, QStringLiteral("Cannot write ") + m_path, error);
    if (!isCompleteWorkbook(m_path))
        throw platform::Failure(QStringLiteral("Cannot write ") + m_path +
                                QStringLiteral(": the disk is full or the file too large"));
}

// Equals signs go wherever they stand, not just at the start: "a=b" becomes "ab". The first column
// is passed through unchanged.
QString WorkbookCellText(int column, const QString& text)
{
    if (column == 0)
        return text;
    QString stripped = text;
    stripped.remove(QLatin1Char('='));
    return stripped;
}

// Each write, check and fit is handed to run with a number, which leaves the handling of a failing
// step to the caller. The steps refer to local variables, so run must not keep one to call it
// later.
void FillWorkbook(Workbook& book, const platform::RowList& list, const StepRunner& run, const Yield& yield)
{
    auto yieldOnce = [&] {
        if (yield)
            yield();
    };

    const int columns = list.columnCount();
    for (int column = 0; column < columns; ++column) {
        yieldOnce();
        run(122, [&] { book.writeText(0, column, list.columnTitle(column)); });
    }

    // Row 0 holds the titles. The counter moves on for checked rows only, so list rows 0 and 2
    // land in sheet rows 1 and 2 without a gap.
    int sheetRow = 1;
    const int rows = list.rowCount();
    for (int row = 0; row < rows; ++row) {
        yieldOnce();
        // Stays false when run does not complete the step, and the row is then left out.
        bool checked = false;
        run(142, [&] { checked = list.isChecked(row); });
        if (!checked)
            continue;
        const int rowColumns = list.columnCount();
        for (int column = 0; column < rowColumns; ++column) {
            yieldOnce();
            run(column == 0 ? 152 : 156,
                [&] { book.writeText(sheetRow, column, WorkbookCellText(column, list.text(row, column))); });
        }
        ++sheetRow;
    }

    // Comes last, as the widths depend on the lengths recorded by the writes above.
    run(166, [&] { book.fitColumns(); });
}

void WriteResultsWorkbook(const platform::RowList& list, const QString& path)
{
    // The writer can only write to a file name: build the workbook in a private folder, then replace the
    // target in one step. A signal that ends the run takes the folder and the half-built workbook with it.
    platform::ScratchFolder scratch(QDir::tempPath());
    if (scratch.path().isEmpty())
        throw platform::Failure(QStringLiteral("Cannot create a temporary folder: ") + scratch.errorString());
    const QString built = scratch.path() + QStringLiteral("/results.xlsx");
    try {
        Workbook book(built, scratch.path());
        FillWorkbook(book, list, [](int, const std::function<void()>& step) { step(); });
        book.save();
    } catch (const platform::Failure& failure) {
        // The scratch file means nothing to the user; the target does.
        throw platform::Failure(failure.description().replace(built, path));
    }
    QFile source(built);
    if (!source.open(QIODevice::ReadOnly))
        throw platform::Failure(QStringLiteral("Cannot read ") + built + QStringLiteral(": ") + source.errorString());
    const QByteArray bytes = source.readAll();
    // Opened only now that the workbook is built and checked, so a failure up to here has not
    // touched the target.
    SaveTarget target(path);
    target.open();
    const qint64 written = target.device().write(bytes);
    // A negative count is an error the device can describe; a short count is not, so the reason is
    // given here.
    if (written != bytes.size()) {
        if (written >= 0)
            target.fail(QStringLiteral("the disk is full or the file too large"));
        target.fail();
    }
    target.commit();
}

} // namespace results
