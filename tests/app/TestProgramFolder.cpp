/*
 * Checks which data folder ProgramFolder picks for an executable's folder: from usr/bin an
 * existing usr/share/addrovex wins, otherwise the executable's own folder is the answer. A row
 * names the folders to create under a fresh temporary root, and the input and the expected path
 * are both joined to that root.
 */
#include "app/ProgramFolder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestProgramFolder : public QObject
{
    Q_OBJECT
private slots:
    void choosesDataFolder_data();
    void choosesDataFolder();
};

void TestProgramFolder::choosesDataFolder_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("executableFolder");
    QTest::addColumn<QString>("expected");
    QTest::addRow("build tree") << QStringList{"build/app"} << "build/app"
                                << "build/app";
    QTest::addRow("installed") << QStringList{"usr/bin", "usr/share/addrovex"} << "usr/bin"
                               << "usr/share/addrovex";
    // usr/share exists here but holds only another name, which is no match, so the answer stays
    // usr/bin.
    QTest::addRow("data folder of another program only") << QStringList{"usr/bin", "usr/share/other"} << "usr/bin"
                                                         << "usr/bin";
}

void TestProgramFolder::choosesDataFolder()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, executableFolder);
    QFETCH(QString, expected);
    QTemporaryDir root;
    for (const QString& f : folders)
        QVERIFY(QDir(root.path()).mkpath(f));
    QCOMPARE(app::ProgramFolder(root.filePath(executableFolder)), root.filePath(expected));
}

QTEST_APPLESS_MAIN(TestProgramFolder)
#include "TestProgramFolder.moc"
