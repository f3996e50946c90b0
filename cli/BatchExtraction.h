#pragma once

#include "converter/cfb/Image.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace cli {

/// Where the results of a batch go, one address at a time, in the order the window lists them.
class ResultSink
{
public:
    virtual ~ResultSink() = default;
    /// field: the part of the message the address came from (thorough reading only; empty otherwise).
    virtual void add(const QString& messagePath, const QString& address, const QString& field) = 0;
    /// After the last message.
    virtual void finish() {}
};

/// A message file's bytes to the converter's output: nothing when it would write no output file.
using InProcessConverter = std::function<std::optional<QByteArray>(cfb::Image messageBytes)>;

/// One piece of a message's text and the part it came from.
struct FieldText
{
    QString field;
    QString text;
    bool structured = false; ///< one address value rather than free text
};
/// A message file's bytes to every people-naming piece of it; nothing when it is no message.
using ThoroughReader = std::function<std::optional<std::vector<FieldText>>(cfb::Image messageBytes)>;

struct BatchSettings
{
    /// Empty: run the carried converter per message, exactly as the window does.
    InProcessConverter convert;
    /// Set instead of convert for the thorough reading.
    ThoroughReader thorough;
    /// Threads converting ahead of the ordered harvest (in-process only).
    int threads = 1;
    /// Called before each message, with its 1-based number.
    std::function<void(int number, int count, const QString& path)> progress;
    /// Called for each message that could not be read.
    std::function<void(const QString& problem)> problem;
};

/// Extracts the addresses of the messages in order with the window's de-duplication; returns the number of
/// messages that could not be read.
int ExtractAll(const QStringList& messages, const BatchSettings& settings, ResultSink& sink);

} // namespace cli
