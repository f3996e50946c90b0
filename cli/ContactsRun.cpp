/*
 * Runs a harvest into a contact book, then filters the people gathered there and writes their
 * records to a file or standard output. The harvest must finish first, because the book is walked
 * only afterwards. The book and the sink share one set of marks, and failures of the harvest or
 * the output file come back in the outcome.
 */
#include "cli/ContactsRun.h"

#include "extract/Contacts.h"
#include "results/ContactFormats.h"

#include <QSaveFile>
#include <cstdio>

namespace cli {

ContactsOutcome RunContacts(const CliOptions& options, PeopleOptions& people, const ContactsHarvest& harvest)
{
    ContactsOutcome outcome;
    extract::ContactBook book(options.personal);
    book.setMarks(&people.marks());
    extract::ContactSink sink(book, &people.marks());
    const std::optional<int> unreadable = harvest(sink);
    // Zero unreadable messages is a success; only an empty optional ends the run, before the
    // output file is opened.
    if (!unreadable) {
        outcome.harvested = false;
        return outcome;
    }
    outcome.unreadable = *unreadable;

    extract::ContactFilter filter;
    filter.personalOnly = !options.personal.isEmpty();
    filter.after = options.after.value_or(QDateTime());
    filter.minMessages = options.minMessages.value_or(1);
    if (people.sieves())
        filter.sieve = &people.sieve();
    results::ContactWriter writer(
        results::ContactFormatNamed(options.contactFormat.value_or(QStringLiteral("plain"))).value(), true);

    // Written in blocks as the records come: a million people need not be held as text at once.
    QSaveFile file(options.outputFile.value_or(QString()));
    if (options.outputFile && !file.open(QIODevice::WriteOnly)) {
        outcome.writeFailure = *options.outputFile + QStringLiteral(": ") + file.errorString();
        return outcome;
    }
    QByteArray block = writer.header();
    const auto flush = [&] {
        if (options.outputFile)
            file.write(block);
        else
            std::fwrite(block.constData(), 1, size_t(block.size()), stdout);
        block.clear();
    };
    book.forEach(filter, [&](const extract::Contact& contact) {
        block += writer.record(contact);
        // The 65,536 bytes are a threshold, not a cap: the record that passes it is still written
        // whole.
        if (block.size() > 1 << 16)
            flush();
    });
    // Writes what stayed below the threshold, which is just the header when nobody passed the
    // filter.
    flush();
    // QSaveFile replaces the target only here, and commit also fails after an earlier write error.
    if (options.outputFile && !file.commit())
        outcome.writeFailure = *options.outputFile + QStringLiteral(": ") + file.errorString();
    if (!options.outputFile)
        std::fflush(stdout);
    return outcome;
}

} // namespace cli
