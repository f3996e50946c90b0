#include "cli/ProgressLine.h"

#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace cli {

namespace {

/// Redraws at most this often: a terminal cannot show thousands of lines a second, and writing them costs.
constexpr qint64 RedrawMilliseconds = 100;

int columnsOf(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
        return 0;
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
                      (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

/// The text with control characters (a newline in a file name) shown as "?", split into code points.
std::vector<char32_t> printable(const QString& text)
{
    const QList<uint> ucs4 = text.toUcs4();
    std::vector<char32_t> points(ucs4.cbegin(), ucs4.cend());
    for (char32_t& c : points) {
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            c = U'?';
    }
    return points;
}

/// The longest start of points that takes at most columns.
QString head(const std::vector<char32_t>& points, int columns)
{
    size_t n = 0;
    for (int used = 0; n < points.size() && used + columnsOf(points[n]) <= columns; ++n)
        used += columnsOf(points[n]);
    return QString::fromUcs4(points.data(), qsizetype(n));
}

/// The longest end of points that takes at most columns.
QString tail(const std::vector<char32_t>& points, int columns)
{
    size_t n = points.size();
    for (int used = 0; n > 0 && used + columnsOf(points[n - 1]) <= columns; --n)
        used += columnsOf(points[n - 1]);
    return QString::fromUcs4(points.data() + n, qsizetype(points.size() - n));
}

QString duration(qint64 seconds)
{
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(two(seconds / 60 % 60), two(seconds % 60));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(two(seconds % 60));
}

void writeError(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

} // namespace

int TerminalColumns(const QString& text)
{
    int columns = 0;
    for (const char32_t c : printable(text))
        columns += columnsOf(c);
    return columns;
}

QString ProgressText(int number, int count, qint64 messages, double seconds, const QString& path, int width)
{
    const int done = number - 1;
    QString prefix = QStringLiteral("[%1/%2] %3%").arg(number).arg(count).arg(count > 0 ? done * 100 / count : 0);
    // Rates from the first moments of a run say little; show them once there is something to go by.
    if (seconds >= 0.5 && messages > 0) {
        prefix += QStringLiteral(" %1 msg/s").arg(qint64(double(messages) / seconds));
        if (done > 0)
            prefix += QStringLiteral(" %1 left").arg(duration(qint64(seconds * (count - done) / done + 0.5)));
    }
    prefix += QLatin1Char(' ');
    const int room = std::max(width - 1, 1);
    const std::vector<char32_t> prefixPoints = printable(prefix);
    if (TerminalColumns(prefix) >= room)
        return head(prefixPoints, room);
    const int left = room - TerminalColumns(prefix);
    const std::vector<char32_t> points = printable(path);
    const int pathColumns = TerminalColumns(path);
    if (pathColumns <= left)
        return prefix + QString::fromUcs4(points.data(), qsizetype(points.size()));
    static const QString ellipsis = QStringLiteral("...");
    if (left <= ellipsis.size())
        return prefix + head(points, left);
    // The end of a path names the file and its start the archive: keep both, drop the middle.
    const int kept = left - int(ellipsis.size());
    return prefix + head(points, kept / 2) + ellipsis + tail(points, kept - kept / 2);
}

int TerminalWidth(int fd)
{
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

ProgressLine::ProgressLine(bool enabled) : m_enabled(enabled)
{
    m_run.start();
}

void ProgressLine::input(int number, int count, const QString& path)
{
    m_number = number;
    m_count = count;
    m_path = path;
    if (m_enabled && (m_lastDraw < 0 || m_run.elapsed() - m_lastDraw >= RedrawMilliseconds))
        draw();
}

void ProgressLine::message()
{
    // A mail file of many messages is one input: redraw within it too, looking at the clock now and then.
    if (++m_messages % 256 == 0 && m_enabled && m_run.elapsed() - m_lastDraw >= RedrawMilliseconds)
        draw();
}

void ProgressLine::printAbove(const QString& line)
{
    if (m_drawn) {
        writeError(QStringLiteral("\r\033[K") + line);
        draw();
    } else {
        writeError(line);
    }
}

void ProgressLine::clear()
{
    if (m_drawn)
        writeError(QStringLiteral("\r\033[K"));
    m_drawn = false;
}

void ProgressLine::draw()
{
    m_lastDraw = m_run.elapsed();
    writeError(QStringLiteral("\r\033[K") + ProgressText(m_number, m_count, m_messages, double(m_lastDraw) / 1000.0,
                                                         m_path, TerminalWidth(STDERR_FILENO)));
    m_drawn = true;
}

} // namespace cli
