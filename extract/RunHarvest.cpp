/*
 * Passes findings to the sink in the order take receives them, dropping addresses whose key was
 * seen earlier in the run. Call finish once, after the last take.
 */
#include "extract/RunHarvest.h"

#include "extract/Harvest.h"

namespace extract {

RunHarvest::RunHarvest(ResultSink& sink,
                       std::function<QString(const QString&)> key,
                       std::function<void(const QString&)> problem)
    : m_sink(sink), m_key(key ? std::move(key) : [](const QString& address) { return addressKey(address); }),
      m_problem(std::move(problem))
{
}

void RunHarvest::take(const MessageFindings& findings)
{
    ++m_messages;
    if (!findings.problem.isEmpty()) {
        ++m_problems;
        if (m_problem)
            m_problem(findings.problem);
    }
    // The sink gets the message before its addresses, and a problem does not stop them: a partly
    // read message still contributes what was found.
    m_sink.message(findings);
    for (const Found& found : findings.found) {
        if (m_seen.insert(m_key(found.address)))
            m_sink.addFound(findings, found);
    }
}

void RunHarvest::finish()
{
    m_sink.finish();
}

int RunHarvest::problems() const
{
    return m_problems;
}

qint64 RunHarvest::messages() const
{
    return m_messages;
}

} // namespace extract
