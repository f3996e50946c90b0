#pragma once

#include <QElapsedTimer>
#include <QString>

namespace cli {

/// The text of the progress line for a terminal `width` columns wide: input number of count, percent done,
/// messages per second and time left (once known), then the path, shortened in the middle so that the line
/// takes at most width - 1 columns and never wraps. seconds is the time since the run began.
QString ProgressText(int number, int count, qint64 messages, double seconds, const QString& path, int width);

/// The columns a text takes on a terminal (wide East Asian characters take two, combining marks none).
int TerminalColumns(const QString& text);

/// The width of the terminal on the descriptor: its window size, else $COLUMNS, else 80.
int TerminalWidth(int fd);

/// One line on standard error, rewritten in place as a run goes on; lines printed through it stand above it.
/// When disabled (standard error is not a terminal, or --quiet) it prints those lines only.
class ProgressLine
{
public:
    explicit ProgressLine(bool enabled);

    /// Before each input: its 1-based number among count inputs.
    void input(int number, int count, const QString& path);
    /// After each message harvested.
    void message();
    /// Prints a whole line (ending in a newline) above the progress line.
    void printAbove(const QString& line);
    /// Takes the progress line away, at the end of the run.
    void clear();

private:
    void draw();

    bool m_enabled;
    bool m_drawn = false;
    int m_number = 0;
    int m_count = 0;
    qint64 m_messages = 0;
    QString m_path;
    QElapsedTimer m_run;
    qint64 m_lastDraw = -1;
};

} // namespace cli
