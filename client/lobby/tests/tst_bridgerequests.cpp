// The pages' requests to the scripting bridge: the upload pause, the playback
// list against the local lesson services, opening addresses with the system
// (caught by URL handlers), the mask layer, and the device check wizard and
// the update page over the web shell window.
#include "basisinspectwidget.h"
#include "fakeuploads.h"
#include "log/tavrolog.h"
#include "olmowebenginebridge.h"
#include "pageurl.h"
#include "playbackrequest.h"
#include "servicetestkit.h"
#include "session/sessioninfo.h"
#include "testdatahome.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <QtTest>

namespace {

// The web shell window as the bridge sees it: it shows playback lists.
class StandInShell : public QWidget
{
    Q_OBJECT
public:
    QList<QJsonDocument> lists;
    QList<bool> successes;

public slots:
    void onPlaybackList(bool isSuccess, int, const QString &, const QJsonDocument &response)
    {
        successes << isSuccess;
        lists << response;
    }
};

// Catches what the bridge gives the desktop's URL handler.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    static const QStringList &schemes()
    {
        static const QStringList all {"http", "https", "file", "javascript", "c", "mailto", "ftp"};
        return all;
    }
    UrlCatcher()
    {
        for (const QString &scheme : schemes())
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlCatcher() override
    {
        for (const QString &scheme : schemes())
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QStringList opened;

public slots:
    void open(const QUrl &url) { opened << url.toString(); }
};

void settleDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

class TestBridgeRequests : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void uploadPause_data();
    void uploadPause();
    void startUploadWithoutPauseOnlyLogs();
    void pauseEndsByItself();
    void playbackSign_data();
    void playbackSign();
    void playbackFields_data();
    void playbackFields();
    void playbackEndpoints_data();
    void playbackEndpoints();
    void openingAddresses_data();
    void openingAddresses();
    void maskLayer_data();
    void maskLayer();
    void oneWizardAtATime();
    void oneUpdatePageAtATime();
    void penConsoleWithoutClassWindow();

private:
    std::unique_ptr<TestDataHome> m_home;
    FakeUploads m_uploads;
    std::unique_ptr<SessionInfo> m_session;
    std::unique_ptr<StandInShell> m_shell;
    OlmoWebEngineBridge *m_bridge = nullptr; // a child of the shell
};

void TestBridgeRequests::initTestCase()
{
    TavroLog::instance()->start();
}

void TestBridgeRequests::init()
{
    m_home = std::make_unique<TestDataHome>();
    QVERIFY(m_home->isValid());
    m_session = std::make_unique<SessionInfo>();
    m_shell = std::make_unique<StandInShell>();
    m_shell->resize(900, 600);
    OlmoWebEngineBridge::Collaborators collaborators;
    collaborators.uploads = &m_uploads;
    collaborators.session = m_session.get();
    m_bridge = new OlmoWebEngineBridge(m_shell.get(), collaborators);
    m_bridge->initUploadTasks();
    QVERIFY(m_uploads.queue);
}

void TestBridgeRequests::cleanup()
{
    m_shell.reset();
    m_session.reset();
    m_home.reset();
}

void TestBridgeRequests::uploadPause_data()
{
    QTest::addColumn<QVariantList>("pauses"); // what the page asks, in order
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("no length") << QVariantList {""} << 60000;
    QTest::newRow("5000") << QVariantList {5000} << 5000;
    QTest::newRow("as text") << QVariantList {"5000"} << 5000;
    QTest::newRow("a second restarts") << QVariantList {5000, 20000} << 20000;
    QTest::newRow("negative: none") << QVariantList {-5} << 0;
}

void TestBridgeRequests::uploadPause()
{
    QFETCH(QVariantList, pauses);
    QFETCH(int, pauseMs);
    for (const QVariant &pause : pauses)
        QCOMPARE(m_bridge->stopUpload(pause), QVariant(QString()));
    QCOMPARE(m_uploads.queue->calls.size(), pauses.size());
    QCOMPARE(m_uploads.queue->calls.count("stop"), pauses.size());
    QVERIFY(m_bridge->uploadPauseTimer()->isActive());
    QCOMPARE(m_bridge->uploadPauseTimer()->interval(), pauseMs);

    m_bridge->startUpload(); // ends the pause early
    QVERIFY(!m_bridge->uploadPauseTimer()->isActive());
    QCOMPARE(m_uploads.queue->calls.mid(pauses.size()), QStringList("start 1000"));
}

void TestBridgeRequests::startUploadWithoutPauseOnlyLogs()
{
    m_bridge->startUpload();
    QVERIFY(m_uploads.queue->calls.isEmpty());
}

void TestBridgeRequests::pauseEndsByItself()
{
    m_bridge->stopUpload(30);
    QTRY_COMPARE(m_uploads.queue->calls, (QStringList {"stop", "start 1000"}));
    QVERIFY(!m_bridge->uploadPauseTimer()->isActive());
}

void TestBridgeRequests::playbackSign_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("sign");
    // MD5 of "backedlogin" + "1001" or "1002" + user id + key, all lower-cased.
    QTest::newRow("teacher, mixed case") << 1 << "T@Orbi.example"
                                         << "abcd-EFGH-ijkl-mnop"
                                         << "872506b27e28fc991447ffaede196e15";
    QTest::newRow("student, shipped key")
        << 2 << "S20001" << PlaybackRequest::signKey(2) << "4717c9ba8990d7350f32bc116d668fcb";
}

void TestBridgeRequests::playbackSign()
{
    QFETCH(int, role);
    QFETCH(QString, userId);
    QFETCH(QString, key);
    QFETCH(QString, sign);
    QCOMPARE(PlaybackRequest::sign(role, userId, key), sign);
}

void TestBridgeRequests::playbackFields_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("userField");
    QTest::newRow("teacher") << 1 << "teacherEmail";
    QTest::newRow("student") << 2 << "studentCode";
    QTest::newRow("other role") << 0 << "studentCode";
}

void TestBridgeRequests::playbackFields()
{
    QFETCH(int, role);
    QFETCH(QString, userField);
    PlaybackRequest::Page page {"C1001", "1", "SCH", role, "u1", 1};
    const QJsonObject fields = PlaybackRequest::params(page).toJsonObject(true);
    QCOMPARE(fields.keys(), (QStringList {"classCode", "lessonno", "schoolId", "sign", userField}));
    QCOMPARE(fields.value(userField).toString(), QString("u1"));
    QCOMPARE(fields.value("sign").toString(), PlaybackRequest::sign(role, "u1", PlaybackRequest::signKey(role)));
}

void TestBridgeRequests::playbackEndpoints_data()
{
    QTest::addColumn<QVariant>("role");
    QTest::addColumn<QVariant>("classType");
    QTest::addColumn<QString>("path");
    QTest::newRow("teacher, class type 1")
        << QVariant(1) << QVariant(1) << "/durazud/service_teacher_client/getCourseVideoList";
    QTest::newRow("teacher, class type 2")
        << QVariant("1") << QVariant(2) << "/durazud/service_teacher_client/getPreCourseVideoList";
    QTest::newRow("student, class type 1")
        << QVariant(2) << QVariant(1) << "/durazud/service_student_client/getCourseVideoList";
    QTest::newRow("student, class type 2")
        << QVariant(2) << QVariant("2") << "/durazud/service_student_client/getCourseVideoList";
}

void TestBridgeRequests::playbackEndpoints()
{
    QFETCH(QVariant, role);
    QFETCH(QVariant, classType);
    QFETCH(QString, path);
    QTemporaryDir data;
    QString error;
    auto services = startForClient(data.path(), &error);
    QVERIFY2(services, qPrintable(error));
    // Each list answers with its own name, so the list asked shows.
    const QStringList paths {"/durazud/service_teacher_client/getCourseVideoList",
                             "/durazud/service_teacher_client/getPreCourseVideoList",
                             "/durazud/service_student_client/getCourseVideoList"};
    for (const QString &each : paths) {
        const QByteArray body
            = QJsonDocument(QJsonObject {{"code", 100}, {"message", "success"}, {"data", QJsonObject {{"list", each}}}})
                  .toJson(QJsonDocument::Compact);
        services->queueReplies(each, {HttpReply::json(body)});
    }

    QCOMPARE(m_bridge->playback("C1001", "1", "SCH", role, "u1", classType), QVariant(QString()));
    QTRY_COMPARE_WITH_TIMEOUT(m_shell->lists.size(), 1, 10000);
    QVERIFY(m_shell->successes.first());
    QCOMPARE(textAt(m_shell->lists.first(), "list"), path); // the reply's data
}

void TestBridgeRequests::openingAddresses_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened"); // empty: nothing

    QTest::newRow("playback page") << "playback"
                                   << "https://v.orbi.example/lesson/7"
                                   << "https://v.orbi.example/lesson/7";
    QTest::newRow("playback video: the page plays it") << "playback"
                                                       << "https://v.orbi.example/7.mp4"
                                                       << "";
    QTest::newRow("playback video in capitals") << "playback"
                                                << "https://v.orbi.example/7.MP4"
                                                << "https://v.orbi.example/7.MP4";
    QTest::newRow("preview") << "previewDoc"
                             << "http://docs.orbi.example/a.pdf?page=2"
                             << "http://docs.orbi.example/a.pdf?page=2";
    QTest::newRow("download: backslashes become slashes") << "downloadDoc"
                                                          << "https://docs.orbi.example\\files\\a b.pdf"
                                                          << "https://docs.orbi.example/files/a b.pdf";
    QTest::newRow("download: a drive path stays refused") << "downloadDoc"
                                                          << "C:\\Windows\\notepad.exe"
                                                          << "";
    QTest::newRow("a local file") << "previewDoc"
                                  << "file:///etc/passwd"
                                  << "";
    QTest::newRow("a file on a server") << "downloadDoc"
                                        << "file://fileserver/share/setup.exe"
                                        << "";
    QTest::newRow("another scheme with a host") << "playback"
                                                << "ftp://files.orbi.example/a"
                                                << "";
    QTest::newRow("script") << "previewDoc"
                            << "javascript:alert(1)"
                            << "";
    QTest::newRow("bare path") << "playback"
                               << "/usr/bin/xterm"
                               << "";
    QTest::newRow("mail") << "downloadDoc"
                          << "mailto:a@b.example"
                          << "";
    QTest::newRow("no host") << "previewDoc"
                             << "https:///nohost"
                             << "";
}

void TestBridgeRequests::openingAddresses()
{
    QFETCH(QString, method);
    QFETCH(QString, address);
    QFETCH(QString, opened);
    UrlCatcher catcher;
    QVariant result;
    QVERIFY(QMetaObject::invokeMethod(m_bridge, method.toLatin1().constData(), Q_RETURN_ARG(QVariant, result),
                                      Q_ARG(QVariant, address)));
    QCOMPARE(result, QVariant(QString()));
    QCOMPARE(catcher.opened, opened.isEmpty() ? QStringList() : QStringList(QUrl(opened).toString()));
}

void TestBridgeRequests::maskLayer_data()
{
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<bool>("shown");
    QTest::newRow("\"1\"") << QVariant("1") << true;
    QTest::newRow("1") << QVariant(1) << true;
    QTest::newRow("\"0\"") << QVariant("0") << false;
    QTest::newRow("\"true\"") << QVariant("true") << false;
    QTest::newRow("nothing") << QVariant() << false;
}

void TestBridgeRequests::maskLayer()
{
    QFETCH(QVariant, argument);
    QFETCH(bool, shown);
    QSignalSpy mask(m_bridge, &OlmoWebEngineBridge::sigMaskLayer);
    m_bridge->setMaskLayer(argument);
    QCOMPARE(mask.count(), 1);
    QCOMPARE(mask.at(0).at(0).toBool(), shown);
}

void TestBridgeRequests::oneWizardAtATime()
{
    m_bridge->inspectDeviceTest();
    m_bridge->inspectBasis();
    settleDeletes();
    const QList<BasisInspectWidget *> wizards = m_shell->findChildren<BasisInspectWidget *>();
    QCOMPARE(wizards.size(), 1);
    QCOMPARE(m_bridge->deviceCheck(), wizards.first());
    QCOMPARE(wizards.first()->size(), m_shell->size());

    emit wizards.first()->sigClose(); // the wizard goes once closed
    settleDeletes();
    QVERIFY(!m_bridge->deviceCheck());
    QVERIFY(m_shell->findChildren<BasisInspectWidget *>().isEmpty());
}

void TestBridgeRequests::oneUpdatePageAtATime()
{
    m_shell->show();
    QVERIFY(!m_bridge->isUpdatePageVisible());
    m_bridge->inspectUpdate();
    m_bridge->inspectUpdate();
    settleDeletes();
    QCOMPARE(m_shell->findChildren<AppAutoUpdate *>().size(), 1);
    QVERIFY(m_bridge->isUpdatePageVisible());
    QCOMPARE(m_bridge->updatePage()->size(), m_shell->size());
    m_bridge->updatePage()->hide();
    QVERIFY(!m_bridge->isUpdatePageVisible());
}

void TestBridgeRequests::penConsoleWithoutClassWindow()
{
    QVERIFY(!m_bridge->isClassWindowShown());
    m_bridge->showPenDebugConsole(); // nothing to ask: logged only
    QVERIFY(QApplication::topLevelWidgets().size() <= 1);
}

QTEST_MAIN(TestBridgeRequests)
#include "tst_bridgerequests.moc"
