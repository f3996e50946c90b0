// The contact book's memory at scale: a generated run of messages naming 1,000,000 distinct people (by default),
// gathered and then written as CSV to /dev/null, as addrovex-cli --contacts does. Run it under /usr/bin/time -v
// for the peak (bench/contacts.sh does).
// Usage: contacts_bench [PEOPLE]
#include "extract/Contacts.h"
#include "results/ContactFormats.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int people = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    // Each message: one of 1,000 senders, to four new people with names, and one who came before.
    constexpr int NewPerMessage = 4;
    extract::ContactBook book;
    QElapsedTimer clock;
    clock.start();
    const QDateTime start(QDate(2015, 1, 1), QTime(0, 0), Qt::UTC);
    for (int m = 0, next = 0; next < people; ++m) {
        extract::MessageFindings message;
        message.source = QStringLiteral("/mail/%1.msg").arg(m);
        message.date = start.addSecs(qint64(m) * 600);
        message.found.push_back({QStringLiteral("sender%1@example.com").arg(m % 1000), QStringLiteral("From"),
                                 QStringLiteral("Sender %1").arg(m % 1000), QStringLiteral("from")});
        for (int i = 0; i < NewPerMessage && next < people; ++i, ++next)
            message.found.push_back({QStringLiteral("first.last%1@department%2.example.org").arg(next).arg(next % 97),
                                     QStringLiteral("To"), QStringLiteral("First Last %1").arg(next),
                                     QStringLiteral("to")});
        if (next > 10)
            message.found.push_back(
                {QStringLiteral("first.last%1@department%2.example.org").arg(next / 2).arg(next / 2 % 97),
                 QStringLiteral("Cc"),
                 {},
                 QStringLiteral("cc")});
        book.add(message);
    }
    const qint64 gathered = clock.elapsed();
    QFile out(QStringLiteral("/dev/null"));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    results::ContactWriter writer(results::ContactFormat::Csv);
    qint64 bytes = 0;
    out.write(writer.header());
    book.forEach({}, [&](const extract::Contact& contact) {
        const QByteArray record = writer.record(contact);
        bytes += record.size();
        out.write(record);
    });
    std::printf("contacts %lld\ngather_ms %lld\nwrite_ms %lld\ncsv_bytes %lld\n", static_cast<long long>(book.size()),
                static_cast<long long>(gathered), static_cast<long long>(clock.elapsed() - gathered),
                static_cast<long long>(bytes));
    return 0;
}
