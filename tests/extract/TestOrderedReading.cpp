#include "extract/Engine.h"

#include <QHash>
#include <QTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <span>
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
    void readerLearnsTheInputsTakenAfter_data();
    void readerLearnsTheInputsTakenAfter();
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
    QTest::addColumn<bool>("together"); ///< inputs but "0" may be taken on a few at a time, long ones too
    const QStringList mixed{"1", "300", "0", "2", "1000", "1", "1", "65", "64", "63", "0", "0", "129"};
    QTest::addRow("one thread") << mixed << 1 << false << false;
    QTest::addRow("three threads") << mixed << 3 << false << false;
    QTest::addRow("three threads, slow harvest") << mixed << 3 << true << false;
    QTest::addRow("only long inputs") << QStringList{"500", "500", "500", "500"} << 2 << true << false;
    QStringList shortAndLong;
    for (int i = 0; i < 200; ++i)
        shortAndLong.append(QString::number(i % 50 == 7 ? 400 : i % 3));
    QTest::addRow("taken together, one thread") << shortAndLong << 1 << false << true;
    QTest::addRow("taken together, three threads") << shortAndLong << 3 << false << true;
    QTest::addRow("taken together, slow harvest") << shortAndLong << 2 << true << true;
    QTest::addRow("long inputs in a run of short ones") << mixed + mixed + mixed << 2 << true << true;
}

void TestOrderedReading::manyMessagesPerInput()
{
    QFETCH(QStringList, inputs);
    QFETCH(int, threads);
    QFETCH(bool, slowHarvest);
    QFETCH(bool, together);
    extract::EngineSettings settings;
    settings.read = manyMessagesReader();
    settings.threads = threads;
    if (together)
        settings.readTogether = [](const QString& path) { return path != QLatin1String("0"); };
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

void TestOrderedReading::readerLearnsTheInputsTakenAfter_data()
{
    QTest::addColumn<int>("threads");
    QTest::addRow("one thread") << 1;
    QTest::addRow("two threads") << 2;
    QTest::addRow("five threads") << 5;
}

void TestOrderedReading::readerLearnsTheInputsTakenAfter()
{
    // Inputs "N" with N odd may be read together. What the reader of input i learns is the run of inputs right
    // after it that its worker took on with it, all of them odd; a worker takes on a few at most, and fewer
    // towards the end, so that the last inputs still go to every worker.
    QFETCH(int, threads);
    QStringList inputs;
    for (int i = 0; i < 600; ++i)
        inputs.append(QString::number(i % 41 == 0 ? 2 * i : 2 * i + 1));
    std::mutex mutex;
    QHash<QString, QStringList> after;
    extract::EngineSettings settings;
    settings.threads = threads;
    settings.readTogether = [](const QString& path) { return path.toInt() % 2 == 1; };
    settings.read = [&](const QString& path, const extract::DeliverFindings& deliver) {
        const std::span<const QString> next = extract::inputsAfter(path);
        {
            const std::lock_guard lock(mutex);
            after[path] = QStringList(next.begin(), next.end());
        }
        deliver({path, {}, {}});
    };
    QStringList taken;
    extract::readInOrder(inputs, settings,
                         [&](int, extract::MessageFindings&& findings) { taken.append(findings.source); });
    QCOMPARE(taken, inputs);
    qsizetype longest = 0;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const QStringList& next = after.value(inputs.at(i));
        QCOMPARE(next, inputs.mid(i + 1, next.size()));
        QVERIFY(next.size() < 16);
        for (const QString& input : next)
            QVERIFY(input.toInt() % 2 == 1);
        QVERIFY(next.isEmpty() || inputs.at(i).toInt() % 2 == 1);
        longest = std::max(longest, next.size());
    }
    QCOMPARE(longest, 15);
    // The last inputs are shared out one at a time.
    QVERIFY(after.value(inputs.at(inputs.size() - 2)).isEmpty());
    // Outside the engine's threads there is nothing after anything.
    QVERIFY(extract::inputsAfter(inputs.first()).empty());
}

void TestOrderedReading::stopAfterAMessage_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("stopAfter"); ///< messages taken before the stop is asked
    QTest::addColumn<bool>("together"); ///< inputs may be taken on a few at a time, the long one too
    const QStringList single{"1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1"};
    QTest::addRow("message files, first") << single << 2 << 1 << false;
    QTest::addRow("message files, middle") << single << 3 << 7 << false;
    QTest::addRow("inside a long input") << QStringList{"1", "400", "1"} << 2 << 150 << false;
    QTest::addRow("at a long input's end") << QStringList{"1", "400", "1"} << 2 << 401 << false;
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many.append(i == 150 ? QStringLiteral("400") : QStringLiteral("1"));
    QTest::addRow("message files taken together") << many << 2 << 77 << true;
    QTest::addRow("inside a long input taken with others") << many << 2 << 300 << true;
}

void TestOrderedReading::stopAfterAMessage()
{
    // The run ends after the message being harvested when the stop was asked, with the workers still busy.
    QFETCH(QStringList, inputs);
    QFETCH(int, threads);
    QFETCH(int, stopAfter);
    QFETCH(bool, together);
    std::atomic<bool> stop{false};
    extract::EngineSettings settings;
    settings.read = manyMessagesReader();
    settings.threads = threads;
    settings.stop = &stop;
    if (together)
        settings.readTogether = [](const QString& path) { return path != QLatin1String("0"); };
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
