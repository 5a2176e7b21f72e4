#include "fakesegmentprobe.h"
#include "log/tavrolog.h"
#include "updatecontroller.h"

#include <QTemporaryDir>
#include <QtTest>

class TestUpdateController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void segmentDecides_data();
    void segmentDecides();

private:
    QString logText();
    QTemporaryDir m_dataHome;
};

void TestUpdateController::initTestCase()
{
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
    QCoreApplication::setApplicationName("TavroClient");
    TavroLog::instance()->start();
}

QString TestUpdateController::logText()
{
    QFile file(TavroLog::instance()->currentFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TestUpdateController::segmentDecides_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("logged");
    QTest::newRow("absent") << int(SegmentState::Absent) << false << "";
    QTest::newRow("held") << int(SegmentState::Held) << true << "";
    QTest::newRow("stale, removed") << int(SegmentState::StaleRemoved) << false
                                    << "[warning]<UpdateController::isUpdaterRunning (*)> #updater segment left by "
                                       "an updater that is gone; removed it";
    QTest::newRow("stale, kept") << int(SegmentState::StaleKept) << false
                                 << "[error]<UpdateController::isUpdaterRunning (*)> #updater segment left by an "
                                    "updater that is gone; could not remove it";
}

void TestUpdateController::segmentDecides()
{
    QFETCH(int, state);
    QFETCH(bool, running);
    QFETCH(QString, logged);
    auto probe = std::make_unique<FakeSegmentProbe>();
    FakeSegmentProbe *fake = probe.get();
    fake->m_state = SegmentState(state);
    UpdateController controller(std::move(probe));

    QCOMPARE(controller.isUpdaterRunning(), running);
    QCOMPARE(fake->m_keys, QStringList {"tcupdate_sharedmemory{6AE477CF-DFB8-48DD-AB08-49716A84A5F3}_student"});
    if (!logged.isEmpty())
        QTRY_VERIFY(logText().contains(QRegularExpression(QRegularExpression::escape(logged).replace("\\*", "\\d+"))));
}

QTEST_GUILESS_MAIN(TestUpdateController)
#include "tst_updatecontroller.moc"
