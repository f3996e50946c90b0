/*
 * Ticks two check boxes in one window and expects them ticked in the next, with the file on disk
 * in between. initTestCase must run first, because it points the configuration folder at a
 * temporary one before the test makes its settings object. The test then destroys the first
 * window, looks into the stored file and opens a second window over the same settings.
 */
#include "app/Form1.h"
#include "platform/Settings.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/TestForm.h"

#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The real settings store, kept in a private folder: options survive a restart of the window.
class TestUserSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void optionsSurviveRestart();

private:
    QTemporaryDir m_config;
};

void TestUserSettings::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

void TestUserSettings::optionsSurviveRestart()
{
    testing::FakeDialogs dialogs;
    testing::FakeDesktop desktop;
    platform::UserSettings settings;
    QTemporaryDir folder;
    // Each call makes new Services around the same dialogs, settings and desktop.
    auto services = [&] { return app::Services{dialogs, settings, desktop, folder.path(), [] { return 1; }, [] {}}; };
    {
        app::Form1 first(services());
        first.show();
        // A check box may be wider than its box and label, so the click goes near the left edge
        // instead of the middle.
        QTest::mouseClick(testing::control<QCheckBox>(first, "Check14"), Qt::LeftButton, {},
                          QPoint(5, testing::control<QCheckBox>(first, "Check14")->height() / 2));
        QTest::mouseClick(testing::control<QCheckBox>(first, "Check2"), Qt::LeftButton, {},
                          QPoint(5, testing::control<QCheckBox>(first, "Check2")->height() / 2));
    }
    const QString file = m_config.filePath("Tarnwell/Addrovex.conf");
    QVERIFY(QFile::exists(file));
    QFile conf(file);
    QVERIFY(conf.open(QIODevice::ReadOnly));
    const QByteArray stored = conf.readAll();
    QVERIFY(stored.contains("Check14=1"));
    QVERIFY(stored.contains("Check2=1"));

    app::Form1 second(services());
    QCOMPARE(testing::control<QCheckBox>(second, "Check14")->checkState(), Qt::Checked);
    // Check1 was not clicked, so a window that ticks everything would fail here.
    QCOMPARE(testing::control<QCheckBox>(second, "Check1")->checkState(), Qt::Unchecked);
    QCOMPARE(testing::control<QCheckBox>(second, "Check2")->checkState(), Qt::Checked);
    QVERIFY(dialogs.shown.isEmpty());
}

QTEST_MAIN(TestUserSettings)
#include "TestUserSettings.moc"
