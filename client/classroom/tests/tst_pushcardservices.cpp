// The check-in card against the lesson services themselves, on a disk that
// fills while the lesson runs: what the card tells a person whose check-in
// the services could not keep.
#include "dopushcard.h"
#include "lessonservices.h"
#include "pushcardwidget.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "smalldisk.h"
#include "widgettestbench.h"

#include <QPushButton>
#include <QtTest>

namespace {

// Room for the services' files, and little more.
constexpr qint64 kDiskBytes = 256 * 1024;
// A loaded machine may take seconds to bring an answer.
constexpr int kWaitMs = 30000;

} // namespace

class TestPushCardServices : public QObject
{
    Q_OBJECT
public:
    TestPushCardServices() { SmallDisk::enterPrivateMounts(&m_noSmallDisk); }

private slots:
    void refusedCheckInSaysWhatToDo();

private:
    QString m_noSmallDisk; // why there is none, when there is none
};

void TestPushCardServices::refusedCheckInSaysWhatToDo()
{
    if (!m_noSmallDisk.isEmpty())
        QSKIP(qPrintable(m_noSmallDisk));
    SmallDisk disk(kDiskBytes);
    if (!disk.isValid())
        QSKIP(qPrintable(disk.reason()));
    WidgetTestBench bench;
    LessonServices::Options options;
    options.dataDir = disk.filePath("data");
    LessonServices services(options);
    QString error;
    QVERIFY2(services.start(&error) && services.writeClientSettings(userSettingsFile(), &error), qPrintable(error));

    SessionInfo session;
    auto *record = new SessionData;
    record->roomId = QStringLiteral("R1001");
    record->role = SessionData::TeacherRole;
    session.setRoomData(record);
    QWidget window;
    window.resize(1000, 700);
    window.show();
    DoPushCard pushCard(&window, &session);
    const auto cardOffersCheckIn = [&] {
        return pushCard.card() && pushCard.card()->canPushCard();
    };
    const auto clickCardButton = [&] {
        QTest::mouseClick(pushCard.card()->findChild<QPushButton *>("btnPushCard"), Qt::LeftButton);
    };
    pushCard.start();
    QTRY_VERIFY_WITH_TIMEOUT(cardOffersCheckIn(), kWaitMs);

    QVERIFY2(disk.fill(&error), qPrintable(error));
    clickCardButton();
    QTRY_COMPARE_WITH_TIMEOUT(pushCard.status(), CheckInFailed, kWaitMs);
    QCOMPARE(pushCard.card()->remind(), QStringLiteral("服务器暂时无法保存，请稍后再试"));

    // Later, as the card said, from the title bar's button: kept this time.
    disk.makeRoom();
    pushCard.showWidget();
    QTRY_VERIFY_WITH_TIMEOUT(cardOffersCheckIn(), kWaitMs);
    clickCardButton();
    QTRY_COMPARE_WITH_TIMEOUT(pushCard.status(), CheckedIn, kWaitMs);
}

QTEST_MAIN(TestPushCardServices)
#include "tst_pushcardservices.moc"
