// A teacher and a student in one lesson, each with the RTC engine controller
// over this machine's engine (the test-pattern camera and the tone
// microphone) and the websocket signalling layer, joined through the local
// lesson services.
#include "agoracontroller.h"
#include "agoradevicemanager.h"
#include "commandadapteragora.h"
#include "commandsubject.h"
#include "controllersignals.h"
#include "i420buffer.h"
#include "lessonrecorderstandin.h"
#include "lessonservices.h"
#include "linuxrtcengine.h"
#include "servicetestkit.h"
#include "session/sessioninfo.h"
#include "signallingsettings.h"
#include "testlog.h"
#include "testpattern.h"
#include "tonemicrophone.h"
#include "videoplaywidget.h"
#include "websocketmediatransport.h"
#include "websocketsignallingservice.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// patternNumber() relies on this size, and the text "remote 640x480 640" in checkSeeAndHear()
// spells it out again, so change both together.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The sound blocks the engine hears from the peer.
class HeardSound : public RtcAudioFrameObserver
{
public:
    bool onRecordAudioFrame(RtcAudioFrame &) override { return true; }
    bool onPlaybackAudioFrame(RtcAudioFrame &) override { return true; }
    bool onMixedAudioFrame(RtcAudioFrame &) override { return true; }
    // Of the four callbacks this one names the sender, so it is the one that can tell who is
    // heard. The samples are copied under the mutex because the test reads them while the engine
    // goes on delivering.
    bool onPlaybackAudioFrameBeforeMixing(uint32_t uid, RtcAudioFrame &frame) override
    {
        const auto *samples = static_cast<const int16_t *>(frame.buffer);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_uids.insert(uid);
        // The test is made before the append, so the buffer may end up to one block over 16000
        // samples, one second at 16 kHz. Later blocks are dropped, but their uid is still noted
        // above, so a late stranger shows up in uids().
        if (m_samples.size() < 16000)
            m_samples.insert(m_samples.end(), samples, samples + frame.samples);
        return true;
    }

    void clear()
    {
        // Samples and uids go together, so that a check after this call judges new sound alone. It
        // also makes room again in a buffer that has reached its cap.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_samples.clear();
        m_uids.clear();
    }

    std::vector<int16_t> samples() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples;
    }
    QSet<uint32_t> uids() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_uids;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int16_t> m_samples;
    QSet<uint32_t> m_uids;
};

// The power of one frequency in 16 kHz samples (Goertzel).
double powerAt(const std::vector<int16_t> &samples, double frequencyHz)
{
    // The recurrence below keeps two past values and needs no table: 4000 Hz gives a coefficient
    // of 0, 1000 Hz about 1.85. The result grows with the number of samples, so compare powers
    // taken over the same samples only. No samples give 0.
    const double coefficient = 2 * std::cos(2 * M_PI * frequencyHz / 16000.0);
    double previous = 0;
    double beforePrevious = 0;
    for (int16_t sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

// The number of the test pattern's picture these bytes are, or -1.
int patternNumber(const QByteArray &yuv)
{
    // A 640x480 picture in 4:2:0 is 307200 + 2 * 76800 = 460800 bytes. Turning away other sizes,
    // an empty array included, keeps the memcmp calls below within the array.
    if (yuv.size() != kWidth * kHeight * 3 / 2)
        return -1;
    capture::I420Buffer pattern(kWidth, kHeight);
    // Each candidate is drawn afresh and compared byte for byte, so a picture changed in a single
    // pixel is not found. Numbers from 3000 up are not tried and give -1 as well.
    for (int number = 0; number < 3000; ++number) {
        capture::drawTestPattern(pattern, uint64_t(number));
        // The planes lie one after another without row padding: Y from byte 0, U from 307200, V
        // from 384000 (307200 * 5 / 4) to the end at 460800.
        if (std::memcmp(pattern.dataY(), yuv.constData(), size_t(kWidth * kHeight)) == 0
            && std::memcmp(pattern.dataU(), yuv.constData() + kWidth * kHeight, size_t(kWidth * kHeight / 4)) == 0
            && std::memcmp(pattern.dataV(), yuv.constData() + kWidth * kHeight * 5 / 4, size_t(kWidth * kHeight / 4))
                == 0)
            return number;
    }
    return -1;
}

// One side of the lesson as the program makes it.
struct LessonClient
{
    // The controller gets plain pointers to the session, subject, devices and recorder, so these
    // must outlive it.
    SessionInfo session;
    std::unique_ptr<CommandAdapterAgora> adapter;
    std::unique_ptr<CommandSubject> subject;
    AgoraDeviceManager devices;
    LessonRecorderStandIn recorder;
    std::unique_ptr<AgoraController> controller;
    std::unique_ptr<ControllerSignals> heard;
    HeardSound sound;
    QWidget localWindow;
    QWidget remoteWindow;

    LessonClient(const QString &userId, const QString &roomId, SessionData::Role role)
    {
        auto *record = new SessionData;
        record->userId = userId;
        record->roomId = roomId;
        record->role = role;
        record->nickName = userId;
        session.setRoomData(record);
        // Built from the bottom up: the subject takes the adapter's pointer, and the controller
        // takes the subject's.
        adapter = std::make_unique<CommandAdapterAgora>(
            std::make_unique<WebSocketSignallingService>(SignallingSettings::relayUrl()),
            CommandAdapterOptions::fromSettings());
        subject = std::make_unique<CommandSubject>(adapter.get());
        AgoraController::Collaborators collaborators;
        // The settings are read when the controller calls this, not when the client is
        // constructed. The camera and microphone are generated ones, so the received picture and
        // tone can be recognised exactly.
        collaborators.createEngine = [] {
            LinuxRtcEngineOptions options;
            options.camera = "testpattern";
            options.microphone = capture::ToneMicrophoneProvider::kId;
            options.maxFps = 5; // two clients on one machine
            options.deviceWatchIntervalMs = 0;
            options.pingIntervalMs = 500;
            options.mediaRelayUrl = SignallingSettings::mediaRelayUrl().toString().toStdString();
            options.mediaTransportFactory = WebSocketMediaTransport::factory();
            return createLinuxRtcEngine(options);
        };
        collaborators.appId = SignallingSettings::appId();
        collaborators.subject = subject.get();
        collaborators.session = &session;
        collaborators.devices = &devices;
        collaborators.recorder = &recorder;
        controller = std::make_unique<AgoraController>(std::move(collaborators));
        // Attached before join() calls init(), so that signals from the very start of the lesson
        // are recorded.
        heard = std::make_unique<ControllerSignals>(controller.get());
    }

    ~LessonClient()
    {
        // Taken down in the reverse order of construction. Left to the members' own order, the
        // sound observer and the two windows would go before the controller, while its engine may
        // still be using them.
        heard.reset();
        controller.reset();
        subject.reset();
        adapter.reset();
    }

    // Into the lesson as the classroom goes: engine, preview, windows, join.
    bool join()
    {
        controller->init();
        if (!controller->rtcEngine())
            return false;
        controller->startPreview();
        // The media interface is needed just for the registration and is released at once. The
        // engine keeps the address of the observer, and registering before startAll() means the
        // first blocks from the peer are caught.
        RtcMediaEngine *media = nullptr;
        if (rtcQueryInterface(*controller->rtcEngine(), RtcInterfaceId::MediaEngine, &media) != RtcOk || !media)
            return false;
        media->registerAudioFrameObserver(&sound);
        media->release();
        controller->setVideoWidgets(&localWindow, &remoteWindow);
        controller->startAll();
        // Waiting runs the event loop, which the join needs to make progress. A timeout returns
        // false instead of failing the test, so callers wrap join() in QVERIFY.
        return QTest::qWaitFor([&] { return heard->texts.contains("startAll true "); }, 20000);
    }
};

} // namespace

// Runs two complete clients against local lesson services and checks that picture and sound cross
// both ways, first in an undisturbed lesson, then after restarts, dropped links and refused
// tokens. The services are shared by the test functions through m_services, which
// restartServices() replaces in place. Clients find them through SignallingSettings, so the ports
// must stay the same for the whole run. Checks rest on what each client's signal recorder and
// sound observer collected, and on counts in the common test log.
class TestAgoraControllerLesson : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void teacherAndStudentSeeAndHearEachOther();
    void classComesBack_data();
    void classComesBack();

private:
    // Each side shows the other's test pattern and hears its tone.
    void checkSeeAndHear(LessonClient &teacher, LessonClient &student);
    // Stops the services and starts them again on the same ports and key,
    // over dataDir, once the clients in class know they are gone.
    void restartServices(const QString &dataDir, const QList<LessonClient *> &inClass = {});

    // Declared before m_services, so the directory is removed after the services that work in it
    // are gone.
    QTemporaryDir m_data;
    std::unique_ptr<LessonServices> m_services;
};

void TestAgoraControllerLesson::initTestCase()
{
    QVERIFY(m_data.isValid());
    // The log is started before the services and clients, as classComesBack() later counts
    // refusals in it.
    startTestLog();
    QString error;
    m_services = startForClient(m_data.path(), &error);
    QVERIFY2(m_services, qPrintable(error));
    // LessonClient takes its addresses from SignallingSettings, so this makes sure that they lead
    // to the services just started.
    QCOMPARE(SignallingSettings::mediaRelayUrl().toString(), m_services->wsUrl() + "/media");
}

void TestAgoraControllerLesson::cleanupTestCase()
{
    m_services.reset();
}

void TestAgoraControllerLesson::teacherAndStudentSeeAndHearEachOther()
{
    const FixtureRoom &room = m_services->fixture().rooms.first();
    LessonClient teacher(room.teacher, room.roomId, SessionData::TeacherRole);
    LessonClient student(room.student, room.roomId, SessionData::StudentRole);
    QVERIFY(teacher.join());
    QVERIFY(student.join());
    // checkSeeAndHear() tells the sides apart by uid, which works only if the uids are set and
    // differ.
    QVERIFY(teacher.controller->ownUid() != 0);
    QVERIFY(student.controller->ownUid() != teacher.controller->ownUid());

    checkSeeAndHear(teacher, student);

    // The relay drops the student's link: the teacher sees the student leave.
    QVERIFY(teacher.heard->startingWith("userOut").isEmpty());
    // The check above found no userOut yet, so the one awaited below comes from this drop.
    QVERIFY(m_services->dropMediaLink(student.controller->ownUid()));
    QTRY_VERIFY_WITH_TIMEOUT(teacher.heard->count("userOut") >= 1, 20000);

    student.controller->leaveRoom();
    teacher.controller->leaveRoom();
}

void TestAgoraControllerLesson::checkSeeAndHear(LessonClient &teacher, LessonClient &student)
{
    // Each shows the other's test pattern in the remote view.
    for (LessonClient *side : {&teacher, &student}) {
        LessonClient *other = side == &teacher ? &student : &teacher;
        // Two frames show that pictures keep coming, not just that one got through.
        QTRY_VERIFY_WITH_TIMEOUT(side->heard->remoteFrames.size() >= 2, 20000);
        QCOMPARE(side->controller->remoteUid(), other->controller->ownUid());
        QVERIFY(side->controller->remoteView());
        QCOMPARE(side->controller->remoteView()->parentWidget(), &side->remoteWindow);
        QCOMPARE(side->controller->remoteView()->videoState(), int(VideoPlayWidget::Playing));
        const int number = patternNumber(side->heard->remoteFrames.last());
        QVERIFY2(number >= 0, "the remote picture is not the test pattern");
        QCOMPARE(side->heard->startingWith("remote").last(), QStringLiteral("remote 640x480 640"));
    }

    // Each hears the other's tone.
    for (LessonClient *side : {&teacher, &student}) {
        LessonClient *other = side == &teacher ? &student : &teacher;
        // 8000 samples are half a second at 16 kHz. The number must stay below the 16000 at which
        // HeardSound stops collecting, or the wait could never end well.
        QTRY_VERIFY_WITH_TIMEOUT(side->sound.samples().size() >= 8000, 20000);
        // The set must match exactly: a client that heard itself, or a uid left over from an
        // earlier connection, would fail here.
        QCOMPARE(side->sound.uids(), QSet<uint32_t>({other->controller->ownUid()}));
        const std::vector<int16_t> samples = side->sound.samples();
        const double tone = powerAt(samples, capture::ToneMicrophone::kFrequencyHz);
        // Both powers come from the same samples, so their length cancels out. A factor of 100 in
        // power is a factor of 10 in amplitude. The compared frequencies must stay well away from
        // the tone's own.
        for (double elsewhere : {250.0, 1000.0, 3000.0})
            QVERIFY2(tone > 100 * powerAt(samples, elsewhere), qPrintable(QString::number(elsewhere)));
    }
}

void TestAgoraControllerLesson::restartServices(const QString &dataDir, const QList<LessonClient *> &inClass)
{
    LessonServices::Options options;
    options.dataDir = dataDir;
    // Read from the running services before they are reset below. With the same ports the clients'
    // addresses stay good, and they can find their way back by themselves.
    options.httpPort = m_services->httpPort();
    options.wsPort = m_services->wsPort();
    options.appKey = m_services->appKey();
    m_services.reset();
    // Waiting between stop and start makes sure that each client has noticed the loss; a quick
    // restart could otherwise pass before it did. With no clients given there is nothing to wait
    // for.
    for (LessonClient *side : inClass)
        QTRY_VERIFY_WITH_TIMEOUT(side->heard->count("disconnected") >= 1, 20000);
    m_services = std::make_unique<LessonServices>(options);
    QString error;
    QVERIFY2(m_services->start(&error), qPrintable(error));
}

void TestAgoraControllerLesson::classComesBack_data()
{
    // Each row pairs what breaks the connection with what has become of the tokens the clients
    // still hold. The login texts carry the relay's code, so a forgotten token expects "(101)" and
    // an expired one "(102)".
    QTest::addColumn<QString>("event"); // "restart", "signalling link drops" or "media link drops"
    QTest::addColumn<QString>("oldTokens"); // "kept", "forgotten" or "expired"
    QTest::addColumn<int>("loginRefusal"); // the relay refuses the next login with this; 0: it does not
    QTest::addColumn<QString>("refusalLogged"); // what the clients log of it; empty: no refusal of a token
    const QString login = QStringLiteral("the signalling login was refused for its token (%1)");
    const QString join = QStringLiteral("the RTC join was refused for its token");
    QTest::newRow("services restarted without their records") << "restart"
                                                              << "forgotten" << 0 << login.arg(101);
    QTest::newRow("services restarted with their records") << "restart"
                                                           << "kept" << 0 << "";
    QTest::newRow("login with a token the services forgot") << "signalling link drops"
                                                            << "forgotten" << 0 << login.arg(101);
    QTest::newRow("login with an expired token") << "signalling link drops"
                                                 << "expired" << 0 << login.arg(102);
    // A refusal with a code that is not about the token: the client must come back without logging
    // a token refusal.
    QTest::newRow("login refused for another reason") << "signalling link drops"
                                                      << "kept" << 201 << "";
    QTest::newRow("join with a token the services forgot") << "media link drops"
                                                           << "forgotten" << 0 << join;
    QTest::newRow("join with an expired token") << "media link drops"
                                                << "expired" << 0 << "";
}

void TestAgoraControllerLesson::classComesBack()
{
    QFETCH(QString, event);
    QFETCH(QString, oldTokens);
    QFETCH(int, loginRefusal);
    QFETCH(QString, refusalLogged);
    // The lesson begins on services of its own data.
    QTemporaryDir lessonData;
    // Used by the restart with forgotten tokens: services started over this empty directory have
    // no records of the lesson.
    QTemporaryDir otherData;
    restartServices(lessonData.path());
    // Comes from the current m_services, which a restart replaces. Further down room is therefore
    // read just in the rows that keep the services running.
    const FixtureRoom &room = m_services->fixture().rooms.first();
    LessonClient teacher(room.teacher, room.roomId, SessionData::TeacherRole);
    LessonClient student(room.student, room.roomId, SessionData::StudentRole);
    QVERIFY(teacher.join());
    QVERIFY(student.join());
    QTRY_VERIFY_WITH_TIMEOUT(student.heard->remoteFrames.size() >= 2 && teacher.heard->remoteFrames.size() >= 2, 20000);
    // Without the code at the end of the login text, so that a refusal with any code is counted.
    const QStringList refusals {QStringLiteral("the signalling login was refused for its token"),
                                QStringLiteral("the RTC join was refused for its token")};
    // The log runs on through all rows and already holds the refusals of earlier ones, so the end
    // of the test compares against counts taken here.
    const QString logBefore = writtenTestLogText();
    QList<int> refusalsBefore;
    for (const QString &refusal : refusals)
        refusalsBefore << logBefore.count(refusal);
    const int loggedBefore = refusalLogged.isEmpty() ? 0 : logBefore.count(refusalLogged);

    if (event == "restart") {
        restartServices(oldTokens == "forgotten" ? otherData.path() : lessonData.path(), {&teacher, &student});
        // A failed check inside restartServices() returns from that helper alone, so the test has
        // to ask before it goes on.
        if (QTest::currentTestFailed())
            return;
    } else if (oldTokens == "forgotten") {
        m_services->forgetTokens();
    }
    QElapsedTimer sinceReturn;
    sinceReturn.start();
    // Set before the link is dropped, so that the returning client meets the later time. The
    // services' clock keeps running, 7200000 ms ahead of the real one.
    if (oldTokens == "expired") {
        const qint64 pastTheLifetime = 2 * 3600 * 1000;
        m_services->setClock([pastTheLifetime] { return QDateTime::currentMSecsSinceEpoch() + pastTheLifetime; });
    }
    // One login is refused, so the client's next attempt gets through.
    if (loginRefusal != 0)
        m_services->failNextLogins(1, loginRefusal);
    const int teacherFrames = teacher.heard->remoteFrames.size();
    const int studentFrames = student.heard->remoteFrames.size();
    if (event == "signalling link drops")
        QVERIFY(m_services->dropSignallingLink(room.teacher));
    else if (event == "media link drops")
        QVERIFY(m_services->dropMediaLink(teacher.controller->ownUid()));
    // Cleared after the break: the buffers may be full of sound from before it, which would
    // satisfy checkSeeAndHear() without any new block.
    teacher.sound.clear();
    student.sound.clear();

    // Back in the signalling channel (the reconnect screen goes) and in the
    // media channel (pictures and sound come again), without a new lesson.
    if (event != "media link drops") {
        // After a restart both sides must report it; after a dropped signalling link just the
        // teacher, whose link it was. The media row is left out, as its signalling link was not
        // touched.
        for (LessonClient *side : {&teacher, &student}) {
            if (event == "restart" || side == &teacher)
                QTRY_VERIFY_WITH_TIMEOUT(side->heard->count("reconnected") >= 1, 60000);
        }
    }
    // Counted from the totals taken before the link was dropped: with 12 frames then, 14 are
    // needed now.
    QTRY_VERIFY_WITH_TIMEOUT(teacher.heard->remoteFrames.size() >= teacherFrames + 2
                                 && student.heard->remoteFrames.size() >= studentFrames + 2,
                             60000);
    qInfo("back in class %lld ms after the services returned or the link dropped", sinceReturn.elapsed());
    // A relay, channel or key missing from the state gives an empty array and so 0, which the
    // retries below ride out. "R1001" has to be the id of the room the clients joined.
    const auto channelMembers = [this](const char *relay) {
        return m_services->state().value(relay).toObject().value("channels").toObject().value("R1001").toArray().size();
    };
    // Exactly two: an old connection still listed beside its replacement would make three, and the
    // retry gives it time to go.
    QTRY_COMPARE(channelMembers("signalling"), 2);
    QTRY_COMPARE(channelMembers("media"), 2);
    checkSeeAndHear(teacher, student);
    QVERIFY(teacher.heard->startingWith("failed").isEmpty());
    QVERIFY(student.heard->startingWith("failed").isEmpty());

    // What was refused was refused for its token, or nothing was.
    const QString log = writtenTestLogText();
    // With no refusal expected, neither text may have gained an entry. Otherwise one more than
    // before is enough, since a client may be refused more than once on its way back.
    if (refusalLogged.isEmpty()) {
        for (int i = 0; i < refusals.size(); ++i)
            QCOMPARE(log.count(refusals.at(i)), refusalsBefore.at(i));
    } else {
        QVERIFY2(log.count(refusalLogged) > loggedBefore, qPrintable(refusalLogged));
    }

    student.controller->leaveRoom();
    teacher.controller->leaveRoom();
}

// The clients' windows are widgets and need the QApplication this macro creates. The moc include
// after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestAgoraControllerLesson)
#include "tst_agoracontroller_lesson.moc"
