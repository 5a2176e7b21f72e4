/*
 * Checks how the update history in an INI file is read, defaulted and written back by
 * HistoryConfig. Setters store their value without a separate save() call, so a test may read the
 * file with QSettings, or with a second HistoryConfig, straight after one. The three tests share
 * one temporary directory and stay apart by using different file names.
 */
#include "app/historyconfig.h"

#include "testfiles.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestHistoryConfig : public QObject
{
    Q_OBJECT
private slots:
    void firstSaveWritesEveryKey();
    void valuesReadBack_data();
    void valuesReadBack();
    void roundTrip();

private:
    QTemporaryDir m_dir;
};

void TestHistoryConfig::firstSaveWritesEveryKey()
{
    const QString path = m_dir.filePath(QStringLiteral("tcupdate_history_student.ini"));
    HistoryConfig history;
    // The text must match the logged one letter for letter, odd spelling included, or the test
    // fails.
    QTest::ignoreMessage(QtInfoMsg, "history confit not exists");
    history.load(path);
    QVERIFY(!history.exists());
    QVERIFY(!QFile::exists(path));

    // Setting one value writes the whole group of seven keys, the unset ones with defaults such as
    // 0.
    history.setLastUpgradeStatus(3);
    QSettings written(path, QSettings::IniFormat);
    written.beginGroup(QStringLiteral("history"));
    QCOMPARE(written.childKeys().size(), 7);
    QCOMPARE(written.value("LastUpgradeStatus").toString(), QStringLiteral("3"));
    QCOMPARE(written.value("LastNotifyTime").toString(), QStringLiteral("0"));
    QCOMPARE(written.value("Notified").toString(), QStringLiteral("0"));
    // The key is spelled this way in the file; one row below shows that DestVersion is not read.
    QVERIFY(written.contains("DestVesion"));
}

void TestHistoryConfig::valuesReadBack_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("destVersion");
    QTest::addColumn<qint64>("lastNotify");
    QTest::addColumn<bool>("notified");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<int>("status");
    QTest::newRow("as written") << QByteArray(
        "[history]\nDestVesion=1.4.0\nLastNotifyTime=1700000000\nNotified=1\nCancelled=0\n"
        "LastUpgradeStatus=7\n") << "1.4.0"
                                << qint64(1700000000) << true << false << 7;
    QTest::newRow("not numbers read as 0")
        << QByteArray("[history]\nLastNotifyTime=abc\nLastUpgradeStatus=x\n") << "" << qint64(0) << false << false << 0;
    // Flags may be stored as 1 or as the word true, in small or capital letters.
    QTest::newRow("the word true") << QByteArray("[history]\nNotified=true\nCancelled=TRUE\n") << "" << qint64(0)
                                   << true << true << 0;
    QTest::newRow("DestVersion is not the key")
        << QByteArray("[history]\nDestVersion=9.9.9\n") << "" << qint64(0) << false << false << 0;
}

void TestHistoryConfig::valuesReadBack()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, destVersion);
    QFETCH(qint64, lastNotify);
    QFETCH(bool, notified);
    QFETCH(bool, cancelled);
    QFETCH(int, status);
    const QString path = m_dir.filePath(QStringLiteral("history.ini"));
    QVERIFY(writeTestFile(path, file));
    HistoryConfig history;
    history.load(path);
    QVERIFY(history.exists());
    QCOMPARE(history.destVersion(), destVersion);
    QCOMPARE(history.lastNotifyTime().toSecsSinceEpoch(), lastNotify);
    QCOMPARE(history.notified(), notified);
    QCOMPARE(history.cancelled(), cancelled);
    QCOMPARE(history.lastUpgradeStatus(), status);

    // A save writes the flags back as "1" or "0".
    history.save();
    QSettings written(path, QSettings::IniFormat);
    // For the row with the word true this shows the change of form: it is loaded as true and saved
    // as 1.
    QCOMPARE(written.value("history/Notified").toString(), QString::number(int(notified)));
}

void TestHistoryConfig::roundTrip()
{
    const QString path = m_dir.filePath(QStringLiteral("roundtrip.ini"));
    const QDateTime notifiedAt = QDateTime::fromSecsSinceEpoch(1750000000, Qt::UTC);
    {
        // The first object is gone before the second one loads, so the values checked below cannot
        // come from its members.
        HistoryConfig history;
        history.load(path);
        history.setDestVersion(QStringLiteral("1.4.0"));
        history.setPreVersion(QStringLiteral("1.3.0"));
        // Shanghai is 8 hours ahead of UTC, so the clock time handed in differs while the moment
        // is the same.
        history.setLastNotifyTime(notifiedAt.toTimeZone(QTimeZone("Asia/Shanghai")));
        history.setCancelled(true);
    }
    HistoryConfig again;
    again.load(path);
    QCOMPARE(again.preVersion(), QStringLiteral("1.3.0"));
    QCOMPARE(again.destVersion(), QStringLiteral("1.4.0"));
    // Absolute seconds: the same moment whatever zone wrote it.
    QCOMPARE(again.lastNotifyTime(), notifiedAt);
    QVERIFY(again.cancelled());
}

QTEST_GUILESS_MAIN(TestHistoryConfig)
#include "tst_historyconfig.moc"
