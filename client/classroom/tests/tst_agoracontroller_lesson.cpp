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

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The sound blocks the engine hears from the peer.
class HeardSound : public RtcAudioFrameObserver
{
public:
    bool onRecordAudioFrame(RtcAudioFrame &) override { return true; }
    bool onPlaybackAudioFrame(RtcAudioFrame &) override { return true; }
    bool onMixedAudioFrame(RtcAudioFrame &) override { return true; }
    bool onPlaybackAudioFrameBeforeMixing(uint32_t uid, RtcAudioFrame &frame) override
    {
        const auto *samples = static_cast<const int16_t *>(frame.buffer);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_uids.insert(uid);
        if (m_samples.size() < 16000)
            m_samples.insert(m_samples.end(), samples, samples + frame.samples);
        return true;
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
    if (yuv.size() != kWidth * kHeight * 3 / 2)
        return -1;
    capture::I420Buffer pattern(kWidth, kHeight);
    for (int number = 0; number < 3000; ++number) {
        capture::drawTestPattern(pattern, uint64_t(number));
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
        adapter = std::make_unique<CommandAdapterAgora>(
            std::make_unique<WebSocketSignallingService>(SignallingSettings::relayUrl()),
            CommandAdapterOptions::fromSettings());
        subject = std::make_unique<CommandSubject>(adapter.get());
        AgoraController::Collaborators collaborators;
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
        heard = std::make_unique<ControllerSignals>(controller.get());
    }

    ~LessonClient()
    {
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
        RtcMediaEngine *media = nullptr;
        if (rtcQueryInterface(*controller->rtcEngine(), RtcInterfaceId::MediaEngine, &media) != RtcOk || !media)
            return false;
        media->registerAudioFrameObserver(&sound);
        media->release();
        controller->setVideoWidgets(&localWindow, &remoteWindow);
        controller->startAll();
        return QTest::qWaitFor([&] { return heard->texts.contains("startAll true "); }, 20000);
    }
};

} // namespace

class TestAgoraControllerLesson : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void teacherAndStudentSeeAndHearEachOther();

private:
    QTemporaryDir m_data;
    std::unique_ptr<LessonServices> m_services;
};

void TestAgoraControllerLesson::initTestCase()
{
    QVERIFY(m_data.isValid());
    startTestLog();
    QString error;
    m_services = startForClient(m_data.path(), &error);
    QVERIFY2(m_services, qPrintable(error));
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
    QVERIFY(teacher.controller->ownUid() != 0);
    QVERIFY(student.controller->ownUid() != teacher.controller->ownUid());

    // Each shows the other's test pattern in the remote view.
    for (LessonClient *side : {&teacher, &student}) {
        LessonClient *other = side == &teacher ? &student : &teacher;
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
        QTRY_VERIFY_WITH_TIMEOUT(side->sound.samples().size() >= 8000, 20000);
        QCOMPARE(side->sound.uids(), QSet<uint32_t>({other->controller->ownUid()}));
        const std::vector<int16_t> samples = side->sound.samples();
        const double tone = powerAt(samples, capture::ToneMicrophone::kFrequencyHz);
        for (double elsewhere : {250.0, 1000.0, 3000.0})
            QVERIFY2(tone > 100 * powerAt(samples, elsewhere), qPrintable(QString::number(elsewhere)));
    }

    // The relay drops the student's link: the teacher sees the student leave.
    QVERIFY(teacher.heard->startingWith("userOut").isEmpty());
    QVERIFY(m_services->dropMediaLink(student.controller->ownUid()));
    QTRY_VERIFY_WITH_TIMEOUT(teacher.heard->count("userOut") >= 1, 20000);

    student.controller->leaveRoom();
    teacher.controller->leaveRoom();
}

QTEST_MAIN(TestAgoraControllerLesson)
#include "tst_agoracontroller_lesson.moc"
