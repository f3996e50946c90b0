#pragma once

#include "extract/Findings.h"
#include "extract/SeenAddresses.h"

#include <functional>

namespace extract {

/// The run-wide step after reading: takes each message's findings in input order and hands every address the
/// run has not seen yet (under its key, in its first spelling) to the sink; names and counts the problems.
/// A live run and a merge of partial results share it, so both give the same results in the same order.
class RunHarvest
{
public:
    /// key: the form under which an address counts as seen (addressKey when empty); problem: called for each
    /// message that could not be read (or only in part).
    RunHarvest(ResultSink& sink,
               std::function<QString(const QString& address)> key = {},
               std::function<void(const QString& problem)> problem = {});

    void take(const MessageFindings& findings);
    /// After the last message: finishes the sink.
    void finish();

    int problems() const;
    qint64 messages() const;

private:
    ResultSink& m_sink;
    std::function<QString(const QString&)> m_key;
    std::function<void(const QString&)> m_problem;
    SeenAddresses m_seen;
    int m_problems = 0;
    qint64 m_messages = 0;
};

} // namespace extract
