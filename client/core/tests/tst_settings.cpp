/*
 * Checks where the client keeps its files and how settings are seeded, read and written. init()
 * gives a test its own temporary program and data folders, and the path functions under test
 * resolve to those, so a test starts without a settings file. The user's settings are a copy of
 * the defaults beside the program, made at first use and independent of them afterwards. The
 * folder tests go through the process-wide SessionInfo, whose record survives from one test to the
 * next, so they set the user id themselves.
 */
#include "http/serviceconfig.h"
#include "log/tavrolog.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "session/settings.h"
#include "status/tavrowebsocketserver.h"
#include "testdatahome.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pathsFollowTheDataFolder();
    void firstUseSeedsFromDefaults();
    void missingDefaultsLeaveNoFile();
    void absentKeysReadAsAbsent();
    void writeThenRead();
    void shippedDefaults_data();
    void shippedDefaults();
    void twoUsersGetSeparateFolders();
    void hostileUserIdStaysInside();
    void roomFolders_data();
    void roomFolders();

private:
    void writeDefaults(const QByteArray &content);
    // Holds folders only between init() and cleanup(); it is still null in initTestCase().
    std::unique_ptr<TestDataHome> m_home;
};

// The application name is set first because it becomes part of the data folder's path. The log is
// then created while logHome is in force, before init() sets up a folder that lasts for one test
// only.
void TestSettings::initTestCase()
{
    QCoreApplication::setApplicationName("TavroClient");
    // The process-wide log writes its last lines at exit: its folder is one
    // that outlives it, not a test's own.
    static TestDataHome logHome;
    TavroLog::instance();
}

// Runs before each test row, so rows do not see each other's files. If the check fails, Qt Test
// skips the test function.
void TestSettings::init()
{
    m_home = std::make_unique<TestDataHome>();
    QVERIFY(m_home->isValid());
}

void TestSettings::cleanup()
{
    m_home.reset();
}

// Writes the file that appSettingsFile() names. WriteOnly truncates, so a second call replaces the
// earlier defaults instead of adding to them. The content reaches the disk when the QFile goes out
// of scope, before the caller reads it.
void TestSettings::writeDefaults(const QByteArray &content)
{
    QDir(m_home->appDir()).mkpath("config");
    QFile file(m_home->appDir() + "/config/setting.ini");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void TestSettings::pathsFollowTheDataFolder()
{
    const QString data = m_home->dataHome() + "/TavroClient";
    QCOMPARE(appDataDir(), data);
    QCOMPARE(appDir(), m_home->appDir());
    QCOMPARE(appSettingsFile(), m_home->appDir() + "/config/setting.ini");
    // videoDir() ends in a slash while appDataDir() does not, which matters to code that appends a
    // name.
    QCOMPARE(videoDir(), data + "/video/student/");
    // Nothing but the user settings file creates a folder.
    QVERIFY(!QFileInfo::exists(data));
}

// The first userSettingsFile() call copies the defaults; later calls find the user's file and
// leave it alone. That is why the font size is still 20 after the defaults have moved on to 30.
void TestSettings::firstUseSeedsFromDefaults()
{
    writeDefaults("[TextBox]\nfontSize=20\n");
    const QString path = userSettingsFile();
    QCOMPARE(path, appDataDir() + "/config/setting.ini");
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(readSetting(path, "TextBox", "fontSize").toInt(), 20);

    // A user change survives a second call and a later change of the defaults.
    writeSetting(path, "WebSocket", "start", "1");
    writeDefaults("[TextBox]\nfontSize=30\n");
    QCOMPARE(userSettingsFile(), path);
    QCOMPARE(readSetting(path, "TextBox", "fontSize").toInt(), 20);
    QCOMPARE(readSetting(path, "WebSocket", "start").toString(), QString("1"));
}

// With no defaults to copy, the call still returns the path and creates the folder, so a later
// write can succeed. Reading from the file that is not there gives an invalid QVariant.
void TestSettings::missingDefaultsLeaveNoFile()
{
    const QString path = userSettingsFile();
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(QFileInfo(path).dir().exists());
    QVERIFY(!readSetting(path, "WebSocket", "start").isValid());
}

// An absent key gives an invalid QVariant, which converts to 0, 0.0 or an empty string. Callers
// that must tell absent from zero have to test isValid() or use the helpers that take a fallback.
void TestSettings::absentKeysReadAsAbsent()
{
    writeDefaults("[WebSocket]\nstart=abc\n");
    const QString path = userSettingsFile();
    QVERIFY(!readSetting(path, "ImageCache", "delete").isValid());
    QCOMPARE(readSetting(path, "ImageCache", "delete").toInt(), 0);
    QCOMPARE(readSetting(path, "WebUpdatePackage_s", "version").toString(), QString());
    QCOMPARE(readSetting(path, "TextBox", "fontPixelRatio").toDouble(), 0.0);
    QCOMPARE(readSetting(path, "WebSocket", "start").toInt(), 0); // not a number
    // The stored text abc is no number, so the fallback 7 is returned, where the plain toInt()
    // above gives 0.
    QCOMPARE(userSettingInt("WebSocket", "start", 7), 7);
    QCOMPARE(userSettingText("Server", "host", "example.org"), QString("example.org"));
    // A file that does not exist reads the same way as a missing key.
    QVERIFY(!readSetting(m_home->appDir() + "/missing.ini", "a", "b").isValid());
}

void TestSettings::writeThenRead()
{
    const QString path = userSettingsFile();
    writeSetting(path, "DocmentConfig", "isscaled", 2);
    writeSetting(path, "WebUpdatePackage_s", "version", "1.2.3");
    // The file is on disk at once: a raw read sees both groups.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The key has to follow its group line directly, which holds because each group has one key
    // here. Finding both groups also shows that the second write kept the first.
    QVERIFY(text.contains("[DocmentConfig]\nisscaled=2"));
    QVERIFY(text.contains("[WebUpdatePackage_s]\nversion=1.2.3"));
    // The stored value has to win over the fallback x.
    QCOMPARE(userSettingText("WebUpdatePackage_s", "version", "x"), QString("1.2.3"));
}

// The values stand in the order in which shippedDefaults() collects them, so a change in one list
// has to be made in the other.
void TestSettings::shippedDefaults_data()
{
    QTest::addColumn<bool>("shipped");
    QTest::addColumn<QStringList>("values");
    // The file beside the program holds the deployment values; the code holds none.
    QTest::newRow("installed") << true << QStringList {"https://service.orbi.example",
                                                       "https://image.orbi.example",
                                                       "100100",
                                                       "6f1c2b9e4d7a40538e2f1a9c0b7d3e55",
                                                       "wss://status.orbi.example/chat",
                                                       "https://student.orbi.example/"};
    QTest::newRow("missing") << false << QStringList {"", "", "", "", "", ""};
}

void TestSettings::shippedDefaults()
{
    QFETCH(bool, shipped);
    // The other row installs nothing and relies on init() having made a fresh program folder.
    if (shipped)
        QVERIFY(m_home->installShippedDefaults());
    const QStringList values {ServiceConfig::serviceHost(),
                              ServiceConfig::imageHost(),
                              ServiceConfig::appId(),
                              ServiceConfig::appKey(),
                              TavroWebSocketServer().url().toString(),
                              ServiceConfig::uploadPageBase()};
    QTEST(values, "values");
    // Holds for both rows: neither the installed file nor its absence turns plain HTTP on.
    QVERIFY(!ServiceConfig::plainHttpAllowed());
}

void TestSettings::twoUsersGetSeparateFolders()
{
    SessionInfo *holder = SessionInfo::instance();
    // The holder is shared by the whole process, so a record left by an earlier test is reused and
    // a new one is made only if there is none.
    if (!holder->data())
        holder->setRoomData(new SessionData);
    SessionData *record = holder->data();

    record->userId = "ann@example.com";
    const QString first = userDir();
    const QString firstShapes = shapesDir();
    // Changing the id on the record is enough: the path functions read it at each call and do not
    // keep the folder of the previous user.
    record->userId = "bob@example.com";
    const QString second = userDir();

    QCOMPARE(first, appDataDir() + "/User/ann@example.com");
    QCOMPARE(firstShapes, first + "/shapes/");
    QCOMPARE(second, appDataDir() + "/User/bob@example.com");
    QCOMPARE(shapesDir(), second + "/shapes/");
    QCOMPARE(miniShapesDir(), second + "/miniShapes/");
    QCOMPARE(userTempDir(), second + "/temp/");
    QVERIFY(first != second);
}

// Used as they are, these ids would leave the User folder: User/a/../../b, for example, resolves
// to a folder b beside User.
void TestSettings::hostileUserIdStaysInside()
{
    SessionInfo *holder = SessionInfo::instance();
    if (!holder->data())
        holder->setRoomData(new SessionData);
    const QString userRoot = appDataDir() + "/User";
    for (const QString id : {"../../etc", "..", "a/../../b", "..\\x"}) {
        holder->data()->userId = id;
        const QString resolved = QDir::cleanPath(userDir());
        // The slash after userRoot also rules out an id that resolves to the User folder itself,
        // which would be shared by all users.
        QVERIFY2(resolved.startsWith(userRoot + "/"), qPrintable(resolved));
    }
}

void TestSettings::roomFolders_data()
{
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<QString>("folder"); // below the user's folder; empty: none
    QTest::newRow("plain") << "R1001"
                           << "R1001";
    // Here a | becomes a dash, whereas the room folder made by setRoomData() gets an underscore
    // for it, so the two names can differ for one room id.
    QTest::newRow("parts joined by dashes") << "R1|2|3"
                                            << "R1-2-3";
    QTest::newRow("dot dot") << ".."
                             << "__";
    QTest::newRow("a separator") << "a/b"
                                 << "a_b";
    QTest::newRow("climbs out") << "../../x"
                                << ".._.._x";
    QTest::newRow("empty") << ""
                           << "";
}

void TestSettings::roomFolders()
{
    QFETCH(QString, roomId);
    QFETCH(QString, folder);
    SessionInfo *holder = SessionInfo::instance();
    if (!holder->data())
        holder->setRoomData(new SessionData);
    holder->data()->userId = "ann@example.com";
    // An empty folder column stands for no path at all, not for the user's folder; a caller could
    // otherwise take that folder for the room's.
    const QString expected = folder.isEmpty() ? QString() : userDir() + "/" + folder;
    QCOMPARE(userRoomDir(roomId), expected);
    // This overload takes the data folder and the user id as arguments and does not depend on the
    // session record.
    QCOMPARE(userRoomDir("/data", "ann@example.com", roomId),
             folder.isEmpty() ? QString() : "/data/User/ann@example.com/" + folder);
    // The user id is cleaned in the same way as the room id, so .. becomes the folder name __.
    QCOMPARE(userRoomDir("/data", "..", roomId), folder.isEmpty() ? QString() : "/data/User/__/" + folder);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
