#include "CfbBuilder.h"
#include "converter/ConvertToText.h"

#include <QTest>

using namespace cfbtest;

class TestConvertToText : public QObject
{
    Q_OBJECT

private slots:
    void fullText();
};

void TestConvertToText::fullText()
{
    const auto msg = MsgBuilder()
                         .headers("From: Ann\r\nTo: Bob\r\nSubject: Hi\r\nDate: Tue, 4 Mar 2014 14:05:09 +0000\r\n")
                         .body("Hello")
                         .build();
    const std::optional<std::string> text = converter::ConvertToText(msg);
    QVERIFY(text.has_value());
    QCOMPARE(QByteArray::fromStdString(*text),
             QByteArray("From: Ann\r\nTo: Bob\r\nSubject: Hi\r\nDate: Tue, 4 Mar 2014 2:05:09 PM\r\n\r\nHello\r\n"));
}

QTEST_APPLESS_MAIN(TestConvertToText)
#include "TestConvertToText.moc"
