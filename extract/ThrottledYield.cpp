/*
 * Limits how often a callback runs, using a monotonic clock.
 */
#include "extract/ThrottledYield.h"

namespace extract {

ThrottledYield::ThrottledYield(std::function<void()> yield, int intervalMs)
    : m_yield(std::move(yield)), m_intervalNs(qint64(intervalMs) * 1000000)
{
}

void ThrottledYield::operator()()
{
    if (m_sinceLast.isValid() && m_sinceLast.nsecsElapsed() < m_intervalNs)
        return;
    if (m_yield)
        m_yield();
    // Restarted after the callback, so its own running time does not shorten the next pause.
    m_sinceLast.start();
}

} // namespace extract
