/*
 * Checks the session record and the holder that owns it. A test fills a SessionData, hands it to
 * SessionInfo::setRoomData(), which derives the room folder from the room id, and then reads the
 * results back through the same pointer. The holder keeps ownership of the records it was given
 * until it is destroyed, so the tests do not delete them. The static mappings for class mode and
 * gender are tested without a holder.
 */
#include "session/sessioninfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QtTest>

class TestSessionInfo : public QObject
{
    Q_OBJECT
private slots:
    void roomFolder_data();
    void roomFolder();
    void modeFromRoomId_data();
    void modeFromRoomId();
    void logoutKeepsRecord();
    void everyRecordLivesAsLongAsTheHolder();
    void genderMapping_data();
    void genderMapping();
};

// Separators and the characters * | ? < > : become underscores, while a quote is kept. Dots
// survive inside a longer name, but an id that is just . or .. has its dots replaced too, since
// either would otherwise name an existing folder.
void TestSessionInfo::roomFolder_data()
{
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<QString>("folder");
    QTest::newRow("separators") << "A/B:C"
                                << "A_B_C";
    QTest::newRow("windows-forbidden") << "a*b|c?d>e<f"
                                       << "a_b_c_d_e_f";
    QTest::newRow("quote kept") << "a\"b"
                                << "a\"b";
    QTest::newRow("plain") << "123456"
                           << "123456";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("backslash") << "a\\b"
                               << "a_b";
    // With the slashes gone, the dots are part of one folder name and no longer lead upwards.
    QTest::newRow("climb") << "../../etc"
                           << ".._.._etc";
    QTest::newRow("climb backslash") << "..\\..\\etc"
                                     << ".._.._etc";
    QTest::newRow("parent") << ".."
                            << "__";
    QTest::newRow("current") << "."
                             << "_";
    QTest::newRow("dots inside kept") << "a..b"
                                      << "a..b";
}

void TestSessionInfo::roomFolder()
{
    QFETCH(QString, roomId);
    QFETCH(QString, folder);

    SessionInfo holder;
    auto *record = new SessionData;
    // The id has to be in place before setRoomData(), because that call computes roomDir from it.
    record->roomId = roomId;
    holder.setRoomData(record);

    const QString appDir = QCoreApplication::applicationDirPath();
    QCOMPARE(record->roomDir, appDir + "/" + folder);
    QCOMPARE(holder.roomSettingsPath(), record->roomDir + "/roomSettings.ini");
    QVERIFY(holder.hasRoom());
    QCOMPARE(holder.data(), record);
    // Whatever the page sends, the room folder stays inside the application folder.
    const QString resolved = QDir::cleanPath(record->roomDir);
    // The slash in the prefix matters: without it a sibling folder whose name merely begins like
    // appDir would pass. Equality covers an id that adds no folder name.
    QVERIFY2(resolved == appDir || resolved.startsWith(appDir + "/"), qPrintable(resolved));
}

// A dash at any position, even the first, makes the room a mock class; otherwise it is a live one.
void TestSessionInfo::modeFromRoomId_data()
{
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<int>("mode");
    QTest::newRow("live") << "20200305" << int(LiveClass);
    QTest::newRow("mock") << "2020-0305" << int(MockClass);
    QTest::newRow("leading dash") << "-1" << int(MockClass);
    QTest::newRow("empty") << "" << int(LiveClass);
}

void TestSessionInfo::modeFromRoomId()
{
    QFETCH(QString, roomId);
    QFETCH(int, mode);
    QCOMPARE(int(SessionData::modeForRoomId(roomId)), mode);
}

// Gives the fields values that differ from their state after logout, so that a field
// clearForLogout() forgets shows up. The record itself must stay in place, since other code may
// hold the pointer that data() returned.
void TestSessionInfo::logoutKeepsRecord()
{
    SessionInfo holder;
    auto *record = new SessionData;
    record->loginName = "ann";
    record->userId = "ann@example.com";
    record->nickName = "Ann";
    record->schoolId = "s1";
    record->roomId = "r-1";
    record->roomIdCopy = "r-1";
    record->classCode = "c";
    record->lessonNum = "3";
    record->titleNote = "note";
    record->channelInfo = "ch";
    record->isRecordLocalApplication = true;
    record->role = SessionData::StudentRole;
    record->mode = MockClass;
    record->gender = 1;
    holder.setRoomData(record);

    record->clearForLogout();

    QCOMPARE(holder.data(), record);
    // Logout does not zero these two: 1 is the teacher role and the live class mode, as the two
    // checks below confirm.
    QCOMPARE(record->role, 1);
    QCOMPARE(record->mode, 1);
    QVERIFY(record->isTeacher());
    QVERIFY(record->isLiveClass());
    for (const QString &text :
         {record->loginName, record->userId, record->nickName, record->schoolId, record->roomId, record->roomIdCopy,
          record->classCode, record->lessonNum, record->titleNote, record->channelInfo})
        QVERIFY(text.isEmpty());
    QVERIFY(!record->isRecordLocalApplication); // the next lesson's entry decides anew
    QCOMPARE(record->gender, 1); // logout leaves the gender alone
}

void TestSessionInfo::everyRecordLivesAsLongAsTheHolder()
{
    // Handed in again after another one: still one owner, freed once.
    auto *first = new SessionData;
    auto *second = new SessionData;
    {
        // The inner scope destroys the holder while the test is still running, so a record freed
        // twice would show up here. After the scope both pointers are dangling.
        SessionInfo holder;
        first->roomId = "r1";
        holder.setRoomData(first);
        holder.setRoomData(second);
        QCOMPARE(first->roomId, QString("r1")); // the earlier record is still there
        holder.setRoomData(first);
        // Handing in the current record again must neither free it nor register it a second time.
        holder.setRoomData(first);
        QCOMPARE(holder.data(), first);
    }
}

// 0, 1 and 2 pass through unchanged; other numbers, whether too large or negative, are stored as
// 2.
void TestSessionInfo::genderMapping_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("stored");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("2") << 2 << 2;
    QTest::newRow("5") << 5 << 2;
    QTest::newRow("-1") << -1 << 2;
}

void TestSessionInfo::genderMapping()
{
    QFETCH(int, page);
    QFETCH(int, stored);
    QCOMPARE(SessionData::genderFromPage(page), stored);
}

// Creates a QCoreApplication without a GUI, which applicationDirPath() needs.
QTEST_GUILESS_MAIN(TestSessionInfo)
#include "tst_sessioninfo.moc"
