#pragma once

#include "extract/Findings.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <span>

namespace extract {

/// read(path, deliver) as a worker runs it: an exception it throws becomes the input's problem.
void readInput(const InputReader& read, const QString& path, const DeliverFindings& deliver);

struct EngineSettings
{
    InputReader read;
    /// Workers reading ahead of the ordered harvest; 1 reads one input at a time.
    int threads = 1;
    /// The form under which an address counts as seen (addressKey unless set).
    std::function<QString(const QString& address)> key;
    /// Before each input file is harvested: its 1-based number among the inputs.
    std::function<void(int number, int count, const QString& path)> progress;
    /// After each message harvested: how many messages of the current input so far (a mail file holds many).
    std::function<void(qint64 messagesInInput)> messageDone;
    /// For each message or input that could not be read (or only in part).
    std::function<void(const QString& problem)> problem;
    /// Set from any thread to stop the run after the message being harvested.
    const std::atomic<bool>* stop = nullptr;
    /// Inputs a worker may take on a few at a time, reading them in order; their reader learns of those after
    /// the one it reads from inputsAfter() and may read them ahead in one go. Unset: one input at a time.
    std::function<bool(const QString& path)> readTogether;
};

/// On an engine thread reading input `path`, the inputs it has taken on to read right after it, in order; empty
/// anywhere else.
std::span<const QString> inputsAfter(const QString& path);

struct RunSummary
{
    int problems = 0;     ///< messages or inputs that could not be read
    qint64 messages = 0;  ///< messages harvested
    bool stopped = false; ///< the stop flag ended the run early
};

/// Takes one message's findings in input order, with the 0-based index of the input it came from.
using TakeFindings = std::function<void(int input, MessageFindings&& findings)>;

/// Reads the inputs in order on worker threads and hands every message's findings to take, in input order,
/// without de-duplication (settings.key and settings.problem are not used).
RunSummary readInOrder(const QStringList& inputs, const EngineSettings& settings, const TakeFindings& take);

/// Produces a run's inputs in their final order, handing each to add as soon as it is known.
using InputProducer = std::function<void(const std::function<void(const QString& input)>& add)>;

/// readInOrder over inputs that produce finds on a thread of its own while the workers already read the first
/// ones: the same findings in the same order as over the finished list. settings.progress counts the inputs
/// known so far. An exception from produce comes out once the inputs it gave have been taken.
RunSummary readInOrder(const InputProducer& produce, const EngineSettings& settings, const TakeFindings& take);

/// Reads the inputs in order on worker threads and harvests their addresses in input order with the run-wide
/// de-duplication: each address once, in its first spelling.
RunSummary extractAll(const QStringList& inputs, const EngineSettings& settings, ResultSink& sink);

} // namespace extract
