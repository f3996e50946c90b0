#pragma once

#include <QElapsedTimer>
#include <functional>

namespace extract {

/// Lets the window's events run at most once per interval. Processing events after every appended row makes
/// the results list lay out all its rows again each time, so a run that yields per address or per candidate
/// slows down with the square of the row count; yielding by the clock keeps the window just as responsive.
class ThrottledYield
{
public:
    ThrottledYield(std::function<void()> yield, int intervalMs);

    /// Runs the yield when the interval has passed since it last ran (always on the first call).
    void operator()();

private:
    std::function<void()> m_yield;
    qint64 m_intervalNs;
    QElapsedTimer m_sinceLast;
};

} // namespace extract
