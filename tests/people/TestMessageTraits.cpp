/*
 * Table-driven Qt Test checks for the functions that fill a people::MessageTraits from raw header
 * or delivery report text, and for the one that finds a status code in free text. Each test slot
 * has a _data slot that lists rows of input and expected result, and Qt Test runs the test once
 * per row. The add functions write into a traits object passed by reference, so each row starts
 * with a fresh one. Results are turned into Qt strings and lists before they are compared.
 */
#include "reading/people/MessageTraits.h"

#include <QTest>

namespace {

/// "address status" per bounce, in order.
QStringList bounces(const people::MessageTraits& traits)
{
    QStringList out;
    for (const people::Bounce& bounce : traits.bounces)
        out << QString::fromStdString(bounce.address + ' ' + bounce.status);
    // A bounce without a status still gets the separating space, so its entry ends in a blank.
    return out;
}

} // namespace

// What header fields and delivery reports say of a message, read without the mail library.
class TestMessageTraits : public QObject
{
    Q_OBJECT
private slots:
    void deliveryStatus_data();
    void deliveryStatus();
    void headerFields_data();
    void headerFields();
    void statusCode_data();
    void statusCode();
};

void TestMessageTraits::deliveryStatus_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");
    // Blank lines part this into three blocks. The Reporting-MTA block names no recipient, and the
    // delayed one is left out although it has a status, 4.4.7.
    QTest::newRow("failed and delayed, CRLF")
        << QByteArray("Reporting-MTA: dns; mx.example.net\r\n\r\nFinal-Recipient: rfc822; gone@example.org\r\n"
                      "Action: failed\r\nStatus: 5.1.1\r\n\r\nFinal-Recipient: rfc822;slow@example.org\r\n"
                      "Action: delayed\r\nStatus: 4.4.7\r\n")
        << QStringList{"gone@example.org 5.1.1"};
    // The address loses its brackets but keeps its capitals. The status stands on a continuation
    // line, and its trailing comment must not end up in the result.
    QTest::newRow("angle brackets, comment after the action, folded status")
        << QByteArray("Final-Recipient: RFC822; <Bob@Example.org>\nAction: Failed (permanent)\nStatus:\n 5.2.2 "
                      "(mailbox full)\n")
        << QStringList{"Bob@Example.org 5.2.2"};
    // The expected text ends in a space because there is no Status field to follow the address.
    QTest::newRow("original recipient when no final one")
        << QByteArray("Original-Recipient: rfc822;cy@example.org\nAction: failed\n") << QStringList{"cy@example.org "};
    QTest::newRow("delivered and relayed are no bounces")
        << QByteArray("Final-Recipient: rfc822; a@example.org\nAction: delivered\nStatus: 2.0.0\n\n"
                      "Final-Recipient: rfc822; b@example.org\nAction: relayed\nStatus: 2.0.0\n")
        << QStringList{};
    // A line that starts with white space could pass for a folded continuation. Here it must end
    // the block, or the failed recipient and the delayed one would run together.
    QTest::newRow("blank lines with spaces part the blocks")
        << QByteArray("Reporting-MTA: dns; mx\n  \nFinal-Recipient: rfc822; a@example.org\nAction: failed\n"
                      "Status: 5.0.0\n \t\nFinal-Recipient: rfc822; b@example.org\nAction: delayed\n")
        << QStringList{"a@example.org 5.0.0"};
}

void TestMessageTraits::deliveryStatus()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    people::MessageTraits traits;
    // The view borrows the bytes of content, which lives until the end of the slot.
    people::addDeliveryStatus(traits, std::string_view(content.constData(), size_t(content.size())));
    QCOMPARE(bounces(traits), expected);
}

void TestMessageTraits::headerFields_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<bool>("automated");
    QTest::addColumn<QString>("listId");
    QTest::addColumn<QStringList>("listPost");
    QTest::addColumn<QStringList>("listServices");
    QTest::newRow("auto-replied") << QByteArray("Auto-Submitted: auto-replied (vacation)\r\n") << true << ""
                                  << QStringList{} << QStringList{};
    // "No" in any case means not automated, so the mere presence of the field is not enough.
    QTest::newRow("Auto-Submitted: no") << QByteArray("Auto-Submitted: No\r\n") << false << "" << QStringList{}
                                        << QStringList{};
    QTest::newRow("Precedence: junk") << QByteArray("Precedence: junk\r\n") << true << "" << QStringList{}
                                      << QStringList{};
    QTest::newRow("Precedence: list") << QByteArray("Precedence: list\r\n") << false << "" << QStringList{}
                                      << QStringList{};
    // The list id is what stands in the brackets, in lower case, without "Developers". Of the
    // service addresses the https target is dropped and "?subject=unsubscribe" is cut off. The
    // order is that of the fields, and the posting address stays in its own list.
    QTest::newRow("list fields, folded")
        << QByteArray("List-Id: Developers\r\n <Dev.Lists.Example.org>\r\n"
                      "List-Post: <mailto:dev@lists.example.org>\r\n"
                      "List-Unsubscribe: <https://lists.example.org/u>,\r\n <mailto:dev-leave@lists.example.org"
                      "?subject=unsubscribe>\r\nList-Help: <MAILTO:help@lists.example.org>\r\n"
                      "List-Subscribe: <mailto:dev-join@lists.example.org>\r\n")
        << false << "dev.lists.example.org" << QStringList{"dev@lists.example.org"}
        << QStringList{"dev-leave@lists.example.org", "help@lists.example.org", "dev-join@lists.example.org"};
    // Unlike in a delivery report, a line of white space ends nothing here: the List-Id after it
    // must still be read.
    QTest::newRow("a line of white space after a field")
        << QByteArray("Precedence: bulk\r\n \r\nList-Id: <a.example.org>\r\n") << true << "a.example.org"
        << QStringList{} << QStringList{};
    QTest::newRow("List-Post: NO") << QByteArray("List-Post: NO (posting not allowed)\r\n") << false << ""
                                   << QStringList{} << QStringList{};
}

void TestMessageTraits::headerFields()
{
    QFETCH(QByteArray, headers);
    QFETCH(bool, automated);
    QFETCH(QString, listId);
    QFETCH(QStringList, listPost);
    QFETCH(QStringList, listServices);
    people::MessageTraits traits;
    people::addTraitHeaders(traits, std::string_view(headers.constData(), size_t(headers.size())));
    // QCOMPARE needs the same type on both sides, so the std::string vectors become QStringLists.
    const auto list = [](const std::vector<std::string>& values) {
        QStringList out;
        for (const std::string& value : values)
            out << QString::fromStdString(value);
        return out;
    };
    QCOMPARE(traits.automated, automated);
    QCOMPARE(QString::fromStdString(traits.listId), listId);
    QCOMPARE(list(traits.listPost), listPost);
    QCOMPARE(list(traits.listServices), listServices);
}

void TestMessageTraits::statusCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    // The reply code 550 has no dots and must be passed over.
    QTest::newRow("after a reply code") << "#550 5.1.1 RESOLVER.ADR.RecipNotFound"
                                        << "5.1.1";
    QTest::newRow("three-digit parts") << "smtp; 552 5.2.100 too big"
                                       << "5.2.100";
    // Neither 15.1.2 nor the 5.1.2 inside it may be taken.
    QTest::newRow("a version number is none") << "Exchange 15.1.2.3 said no"
                                              << "";
    // The tail 5.1.1 looks like a status, but the "10." before it makes it part of a longer dotted
    // number.
    QTest::newRow("an address is none") << "host 10.5.1.1 refused"
                                        << "";
    QTest::newRow("none") << "mailbox unavailable"
                          << "";
}

void TestMessageTraits::statusCode()
{
    QFETCH(QString, text);
    QFETCH(QString, status);
    QCOMPARE(QString::fromStdString(people::statusCodeIn(text.toStdString())), status);
}

QTEST_GUILESS_MAIN(TestMessageTraits)
#include "TestMessageTraits.moc"
