#include "extract/Engine.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

/// A reader without files: input "N" gives N % 4 messages (none: one finding with a problem), each named
/// "N#k", after a pause that varies, so the workers finish out of order.
extract::InputReader syntheticReader()
{
    return [](const QString& path, const extract::DeliverFindings& deliver) {
        const int n = path.toInt();
        std::this_thread::sleep_for(std::chrono::microseconds((n * 7919) % 300));
        if (n % 4 == 0) {
            deliver({path, {}, path + QStringLiteral(": none")});
            return;
        }
        for (int k = 0; k < n % 4; ++k)
            deliver({path + QLatin1Char('#') + QString::number(k), {{path, {}}}, {}});
    };
}

struct Taken
{
    QStringList sources; ///< "input:source" in the order taken
    QList<int> counts;   ///< the input count progress saw for each input
    extract::RunSummary summary;
};

Taken readAll(
    const std::function<extract::RunSummary(const extract::EngineSettings&, const extract::TakeFindings&)>& run,
    int threads)
{
    Taken taken;
    extract::EngineSettings settings;
    settings.read = syntheticReader();
    settings.threads = threads;
    settings.progress = [&](int, int count, const QString&) { taken.counts.append(count); };
    taken.summary = run(settings, [&](int input, extract::MessageFindings&& findings) {
        taken.sources.append(QString::number(input) + QLatin1Char(':') + findings.source);
    });
    return taken;
}

/// Input "N" gives N messages "N#0", "N#1", ...: a mail file holding many.
extract::InputReader manyMessagesReader()
{
    return [](const QString& path, const extract::DeliverFindings& deliver) {
        const int n = path.toInt();
        for (int k = 0; k < n; ++k) {
            if (!deliver({path + QLatin1Char('#') + QString::number(k), {}, {}}))
                return;
        }
    };
}

/// Every message the inputs give, in order, as readAll lists them.
QStringList allMessages(const QStringList& inputs)
{
    QStringList sources;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        for (int k = 0; k < inputs.at(i).toInt(); ++k)
            sources.append(QString::number(i) + QLatin1Char(':') + inputs.at(i) + QLatin1Char('#') +
                           QString::number(k));
    }
    return sources;
}

QStringList numbers(int count)
{
    QStringList inputs;
    for (int i = 0; i < count; ++i)
        inputs.append(QString::number(i + 1));
    return inputs;
}

} // namespace

class TestOrderedReading : public QObject
{
    Q_OBJECT
private slots:
    void producedSameAsListed_data();
    void producedSameAsListed();
    void producerFailureAfterItsInputs();
    void manyMessagesPerInput_data();
    void manyMessagesPerInput();
    void stopAfterAMessage_data();
    void stopAfterAMessage();
};

void TestOrderedReading::producedSameAsListed_data()
{
    QTest::addColumn<int>("inputs");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("pauseEvery"); ///< the producer pauses after every so many inputs (0: never)
    QTest::addRow("none") << 0 << 2 << 0;
    QTest::addRow("one") << 1 << 2 << 0;
    QTest::addRow("many, one thread") << 120 << 1 << 0;
    QTest::addRow("many, four threads") << 120 << 4 << 0;
    QTest::addRow("slow producer") << 60 << 3 << 7;
}

void TestOrderedReading::producedSameAsListed()
{
    // Inputs that arrive while the workers read must give what the finished list gives, in the same order.
    QFETCH(int, inputs);
    QFETCH(int, threads);
    QFETCH(int, pauseEvery);
    const QStringList list = numbers(inputs);
    const Taken listed = readAll([&](const extract::EngineSettings& s,
                                     const extract::TakeFindings& t) { return extract::readInOrder(list, s, t); },
                                 threads);
    const Taken produced = readAll(
        [&](const extract::EngineSettings& s, const extract::TakeFindings& t) {
            return extract::readInOrder(
                [&](const std::function<void(const QString&)>& add) {
                    for (int i = 0; i < list.size(); ++i) {
                        if (pauseEvery > 0 && i % pauseEvery == 0)
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                        add(list.at(i));
                    }
                },
                s, t);
        },
        threads);
    QCOMPARE(produced.sources, listed.sources);
    QCOMPARE(produced.summary.messages, listed.summary.messages);
    QCOMPARE(produced.summary.problems, listed.summary.problems);
    QCOMPARE(listed.summary.problems, inputs / 4);
    // The count grows with what the search has found, and never past the inputs.
    QCOMPARE(produced.counts.size(), inputs);
    for (qsizetype i = 0; i < produced.counts.size(); ++i) {
        QVERIFY(produced.counts.at(i) > i && produced.counts.at(i) <= inputs);
        QVERIFY(i == 0 || produced.counts.at(i) >= produced.counts.at(i - 1));
    }
}

void TestOrderedReading::producerFailureAfterItsInputs()
{
    // The inputs found before a failure are read and taken; the failure comes out after them.
    extract::EngineSettings settings;
    settings.read = syntheticReader();
    settings.threads = 2;
    QStringList taken;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             extract::readInOrder(
                                 [](const std::function<void(const QString&)>& add) {
                                     add(QStringLiteral("1"));
                                     add(QStringLiteral("2"));
                                     throw std::runtime_error("search failed");
                                 },
                                 settings,
                                 [&](int, extract::MessageFindings&& findings) { taken.append(findings.source); }));
    QCOMPARE(taken, (QStringList{QStringLiteral("1#0"), QStringLiteral("2#0"), QStringLiteral("2#1")}));
}

void TestOrderedReading::manyMessagesPerInput_data()
{
    // Inputs holding more messages than may wait for the harvest, between inputs of one or none; a slow harvest
    // makes the workers wait for room.
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("slowHarvest");
    const QStringList mixed{"1", "300", "0", "2", "1000", "1", "1", "65", "64", "63", "0", "0", "129"};
    QTest::addRow("one thread") << mixed << 1 << false;
    QTest::addRow("three threads") << mixed << 3 << false;
    QTest::addRow("three threads, slow harvest") << mixed << 3 << true;
    QTest::addRow("only long inputs") << QStringList{"500", "500", "500", "500"} << 2 << true;
}

void TestOrderedReading::manyMessagesPerInput()
{
    QFETCH(QStringList, inputs);
    QFETCH(int, threads);
    QFETCH(bool, slowHarvest);
    extract::EngineSettings settings;
    settings.read = manyMessagesReader();
    settings.threads = threads;
    QStringList taken;
    const extract::RunSummary summary =
        extract::readInOrder(inputs, settings, [&](int input, extract::MessageFindings&& findings) {
            if (slowHarvest && taken.size() % 50 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            taken.append(QString::number(input) + QLatin1Char(':') + findings.source);
        });
    QCOMPARE(taken, allMessages(inputs));
    QCOMPARE(summary.messages, qint64(taken.size()));
    QVERIFY(!summary.stopped);
}

void TestOrderedReading::stopAfterAMessage_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("stopAfter"); ///< messages taken before the stop is asked
    const QStringList single{"1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1"};
    QTest::addRow("message files, first") << single << 2 << 1;
    QTest::addRow("message files, middle") << single << 3 << 7;
    QTest::addRow("inside a long input") << QStringList{"1", "400", "1"} << 2 << 150;
    QTest::addRow("at a long input's end") << QStringList{"1", "400", "1"} << 2 << 401;
}

void TestOrderedReading::stopAfterAMessage()
{
    // The run ends after the message being harvested when the stop was asked, with the workers still busy.
    QFETCH(QStringList, inputs);
    QFETCH(int, threads);
    QFETCH(int, stopAfter);
    std::atomic<bool> stop{false};
    extract::EngineSettings settings;
    settings.read = manyMessagesReader();
    settings.threads = threads;
    settings.stop = &stop;
    QStringList taken;
    const extract::RunSummary summary =
        extract::readInOrder(inputs, settings, [&](int input, extract::MessageFindings&& findings) {
            taken.append(QString::number(input) + QLatin1Char(':') + findings.source);
            if (taken.size() == stopAfter)
                stop = true;
        });
    QVERIFY(summary.stopped);
    QCOMPARE(taken, allMessages(inputs).mid(0, stopAfter));
}

QTEST_GUILESS_MAIN(TestOrderedReading)
#include "TestOrderedReading.moc"
