#pragma once

#include "extract/Findings.h"

#include <QByteArray>
#include <QString>

namespace cli {

/// --format json without --contacts: one JSON object per printed row, in the order the text output prints them:
/// address, source (the path, or FILE//... for a message inside a mail file) and, when the source's name is not
/// valid UTF-8, source_bytes (its bytes in base64); with the thorough reading also field, name (the display name
/// that came with the address, or "") and date (ISO 8601 in UTC, or null).
class JsonRows : public extract::ResultSink
{
public:
    JsonRows(bool thorough, char rowEnd) : m_thorough(thorough), m_rowEnd(rowEnd) {}

    void add(const QString& source, const QString& address, const QString& field) override;
    void addFound(const extract::MessageFindings& message, const extract::Found& found) override;
    void finish() override;

    /// The row of one finding, without its end.
    static QByteArray row(const extract::MessageFindings& message, const extract::Found& found, bool thorough);

private:
    bool m_thorough;
    char m_rowEnd;
};

} // namespace cli
