#pragma once

#include "extract/Harvest.h"
#include "reading/mail/MailFile.h"

#include <QStringList>

namespace mailtest {

/// The addresses a message's pieces hold, in piece order, repeats included: what the extraction harvests from
/// them (structured or not, each piece goes through the address rule).
inline QStringList Harvest(const mail::MailMessage& message)
{
    QStringList out;
    for (const auto& piece : message.pieces)
        out << extract::validAddresses(QString::fromStdString(piece.text));
    return out;
}

} // namespace mailtest
