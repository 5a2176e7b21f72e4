/*
 * Runs the client's side of a live lesson: it brings up the RTC engine, gets a uid and tokens over
 * HTTP, logs in to signalling and joins the room. startAll() begins the chain, and each answer or
 * signal starts the next step: uid mapping, tokens, signalling login, signalling channel, then the
 * RTC channel. m_started lets the login and channel slots go on to the next join, while
 * m_entryStep tells the retry timer what to ask for again. One process-wide instance is made on
 * first use, and init() must have run before the engine can be used. leaveRoom() clears the
 * lesson's state so that late answers cannot carry on an entry.
 */
#include "agoracontroller.h"

#include "agoradevicemanager.h"
#include "commandadapteragora.h"
#include "commandobserver.h"
#include "commandsubject.h"
#include "handlername.h"
#include "http/serviceconfig.h"
#include "http/tavrohttp.h"
#include "lessonrecorder.h"
#include "log/tavrolog.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "util/commonutils.h"
#include "videoplaywidget.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonObject>
#include <QTimer>

#include <cstdlib>

namespace {

// The holder is a function-local static, built on first use, so it does not depend on the order in
// which other files' globals are constructed. It is handed out by reference because instance()
// fills it and releaseInstance() empties it.
std::unique_ptr<AgoraController> &theInstance()
{
    static std::unique_ptr<AgoraController> controller;
    return controller;
}

AgoraController::Factory &theFactory()
{
    static AgoraController::Factory factory;
    return factory;
}

// A secret as a log line may show it: its length and the start of its hash,
// enough to tell two tokens apart and nothing to use one.
QString redacted(const QString &secret)
{
    // Eight of the 64 hex digits are kept, which is 4 of the hash's 32 bytes. Equal tokens always
    // give the same text; different ones could in principle share it.
    const QByteArray hash = QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("<%1 chars, sha256 %2>").arg(secret.size()).arg(QString::fromLatin1(hash.left(8)));
}

} // namespace

// The factory is read only when instance() finds no controller, so it has to be set before the
// first call. One set later takes effect only after releaseInstance().
void AgoraController::setFactory(Factory factory)
{
    theFactory() = std::move(factory);
}

// The new controller is stored before init() runs, so a nested instance() call made during init()
// gets the same object instead of building a second one. A factory must return a real object,
// since init() is called on its result without a test.
AgoraController *AgoraController::instance()
{
    std::unique_ptr<AgoraController> &controller = theInstance();
    if (!controller) {
        if (theFactory()) {
            controller = theFactory()();
        } else {
            // Callers still get an object when no factory is set, so they need no null test. No
            // engine maker is set here, and if init() gets no engine it stops after connecting the
            // signals.
            TLOG_ERROR(QStringLiteral("no RTC engine installed"));
            Collaborators collaborators;
            collaborators.subject = CommandSubject::instance();
            collaborators.session = SessionInfo::instance();
            collaborators.devices = AgoraDeviceManager::instance();
            controller = std::make_unique<AgoraController>(std::move(collaborators));
        }
        controller->init();
        // An exit() from inside the event loop (Xlib's when the X server goes
        // away) destroys the process-wide objects in the reverse order of
        // their making. The holder above was made before the collaborators
        // the controller reaches, which would go first; registered now, the
        // release runs before any of them goes, and stops the engine's
        // threads while everything they call still exists.
        static const bool releasedFirstAtExit = std::atexit(releaseInstance) == 0;
        // Being static, the registration runs once per process, however often the controller is
        // released and made again.
        Q_UNUSED(releasedFirstAtExit)
    }
    return controller.get();
}

// Resetting an empty holder does nothing, so an explicit release followed by the one at exit is
// harmless.
void AgoraController::releaseInstance()
{
    theInstance().reset();
}

bool AgoraController::hasInstance()
{
    return theInstance() != nullptr;
}

// The initialisers read m_collaborators, not the moved-from parameter, so it has to stay declared
// before m_http and m_tokenPause in the class.
AgoraController::AgoraController(Collaborators collaborators, QObject *parent)
    : VideoEngineBase(parent)
    , m_collaborators(std::move(collaborators))
    , m_http(m_collaborators.http)
    , m_tokenPause(m_collaborators.tokenRetryFirstDelayMs, m_collaborators.tokenRetryMaxDelayMs)
{
    // From here m_http is the one pointer to the client, and being its QObject parent makes the
    // controller delete it. This holds for a client passed in as well as for one made here.
    m_collaborators.http = nullptr;
    if (m_http)
        m_http->setParent(this);
    else
        m_http = new TavroHttp(this);
    m_tokenRetryTimer = new QTimer(this);
    m_tokenRetryTimer->setSingleShot(true);
    m_tokenRetryTimer->setTimerType(Qt::PreciseTimer);
    // One timer serves both kinds of retry, and what to ask for is decided when it fires, not when
    // it is started. If the lesson was left meanwhile and no tokens are wanted, the timeout does
    // nothing.
    connect(m_tokenRetryTimer, &QTimer::timeout, this, [this] {
        if (m_entryStep == EntryStep::Mapping)
            getAgoraMapping();
        else if (tokensWanted())
            createSignalingToken();
    });
}

// Teardown goes from the users of the engine to the engine itself. The name handler is detached
// first so that the subject keeps no pointer to it, then the parameter interface and the device
// manager let go, and the engine is released last.
AgoraController::~AgoraController()
{
    if (m_nameHandler && m_collaborators.subject)
        m_collaborators.subject->detach(m_nameHandler.get());
    if (m_parameters)
        m_parameters->release();
    if (m_collaborators.devices) {
        m_collaborators.devices->setFilePlayoutControl(nullptr);
        m_collaborators.devices->unbind(m_engine.get());
    }
    // No event or frame comes once the engine is released.
    if (m_engine)
        m_engine->release();
}

// Looked up at each use and null without a subject, so callers test the result before using it.
CommandAdapterAgora *AgoraController::adapter() const
{
    return m_collaborators.subject ? m_collaborators.subject->adapter() : nullptr;
}

// Signalling is connected before the engine is made, so logins are still reported when the engine
// fails. Either early return leaves the device manager without this engine and the name handler
// unattached. It is to run once per controller: a second call would connect the same signals again
// and their slots would run twice.
void AgoraController::init()
{
    TLOG_INFO(QStringLiteral("start init AgoraController"));
    connect(this, &AgoraController::sigDeviceSateChanged, this, &AgoraController::slotDeviceStateChanged);
    if (CommandAdapterAgora *signalling = adapter()) {
        connect(signalling, &CommandAdapterAgora::sigReconnecting, this, &AgoraController::slotSelfDisconnect);
        connect(signalling, &CommandAdapterAgora::sigReconnected, this, &VideoEngineBase::sigOnReconnected);
        connect(signalling, &CommandAdapterAgora::sigLoginSuccess, this, &AgoraController::slotLoginSuccess);
        connect(signalling, &CommandAdapterAgora::sigLoginFailed, this, &VideoEngineBase::sigLoginResult);
        connect(signalling, &CommandAdapterAgora::sigJoinChannelSuccess, this,
                &AgoraController::slotSignalJoinChannelSuccess);
        connect(signalling, &CommandAdapterAgora::sigJoinChannelFailed, this, &VideoEngineBase::sigJoinRoomFailed);
        connect(signalling, &CommandAdapterAgora::sigChannelUserJoined, this, &AgoraController::slotUserIn);
        connect(signalling, &CommandAdapterAgora::sigChannelUserJoined, this, [this] { emit sigPeerPresence(true); });
        connect(signalling, &CommandAdapterAgora::sigChannelUserLeaved, this, [this] { emit sigPeerPresence(false); });
        connect(signalling, &CommandAdapterAgora::sigKicked, this, &AgoraController::slotKicked);
        connect(signalling, &CommandAdapterAgora::sigLoginTokenRefused, this, &AgoraController::slotLoginTokenRefused);
    }
    // These signals go from the object to itself for the sake of threads. With Qt's default
    // connection, an emission from another thread is queued to the thread the controller lives in,
    // so the slots that touch widgets run there.
    connect(this, &VideoEngineBase::sigPreviewYuvDataLocal, this, &AgoraController::slotPlayLocalVideo);
    connect(this, &VideoEngineBase::sigPreviewYuvDataRemote, this, &AgoraController::slotPlayRemoteVideo);
    connect(this, &AgoraController::sigShowRemote, this, &AgoraController::slotShowRemote);

    if (!m_engine) {
        TLOG_INFO(QStringLiteral("createAgoraRtcEngine.."));
        if (m_collaborators.createEngine)
            m_engine = m_collaborators.createEngine();
        if (!m_engine) {
            TLOG_ERROR(QStringLiteral("init AgoraController error"));
            return;
        }
    }
    TLOG_INFO(QStringLiteral("start init AgoraController sucess"));
    RtcEngineContext context;
    context.eventHandler = this;
    // The pointer borrows from the byte array in m_collaborators, which lives as long as the
    // controller, so it stays valid after this call provided appId is not changed.
    context.appId = m_collaborators.appId.constData();
    const int initialized = m_engine->initialize(context);
    if (initialized != RtcOk) {
        TLOG_ERROR(QStringLiteral("initialize AgoraController failed:%1").arg(initialized));
        return;
    }
    TLOG_INFO(QStringLiteral("initialize AgoraController success"));

    // A failed query does not stop the setup. Later uses test m_parameters, and without it the
    // settings are skipped.
    rtcQueryInterface(*m_engine, RtcInterfaceId::Parameters, &m_parameters);
    setParameters(R"({"che.audio.volume_indication":{"interval":200,"smooth":10}})");

    const QString logFile
        = QStringLiteral("%1/logs/%2/%3-%4-AgoraSDK.log")
              .arg(appDataDir(), TavroLog::instance()->globalKey(),
                   QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")), getMacAddress());
    QByteArray logPath = logFile.toUtf8();
    if (m_parameters) {
        // The converted path is read back up to its first zero byte, which drops the padding of
        // the 1024-byte buffer. If the conversion fails, the plain UTF-8 path is kept.
        QByteArray converted(1024, '\0');
        if (m_parameters->convertPath(logPath.constData(), converted.data(), size_t(converted.size())) == RtcOk)
            logPath = QByteArray(converted.constData());
    }
    // Building the JSON through QJsonObject escapes what a path may contain: C:\logs is written as
    // C:\\logs. Pasted into a string literal, the single backslash would break the JSON.
    const QByteArray logParameter
        = QJsonDocument(QJsonObject {{QStringLiteral("rtc.log_file"), QString::fromUtf8(logPath)}})
              .toJson(QJsonDocument::Compact);
    // A missing interface or a text over the length limit counts as an invalid argument without
    // asking the engine. The failure is logged and the setup goes on.
    const int logResult = m_parameters && size_t(logParameter.size()) <= kRtcMaxParameterLength
        ? m_parameters->setParameters(logParameter.constData())
        : RtcErrInvalidArgument;
    if (logResult != RtcOk)
        TLOG_ERROR(QStringLiteral("AgoraController setLogFile failed: %1").arg(logResult));
    else
        TLOG_INFO(QStringLiteral("AgoraController setLogFile success, log file: %1").arg(logFile));

    setParameters(R"({"rtc.dual_stream_mode":true,"che.video.enableLowBitRateStream":1})");
    setParameters(R"({"rtc.local_publish_fallback_option":2})");
    setParameters(R"({"rtc.remote_subscribe_fallback_option":2})");
    // This second interface is released as soon as its one setting is made, apart from
    // m_parameters, which is held until the destructor.
    RtcParameters *temporary = nullptr;
    if (rtcQueryInterface(*m_engine, RtcInterfaceId::Parameters, &temporary) == RtcOk && temporary) {
        const int result = temporary->setParameters(R"({"che.audio.current.bypassSystemAPO":true})");
        TLOG_INFO(QStringLiteral("AParameter:%1").arg(result));
        temporary->release();
    }

    m_engine->setChannelProfile(RtcChannelProfileCommunication);
    setCaremaPixel(640, 480);
    m_engine->enableVideo();

    TLOG_INFO(QStringLiteral("start creat AgoraDeviceManager"));
    if (m_collaborators.devices) {
        // The device manager gets a bare engine pointer and a pointer to this controller. The
        // destructor takes both back before the engine is released.
        m_collaborators.devices->Create(m_engine.get());
        m_collaborators.devices->setFilePlayoutControl(this);
    }

    m_nameHandler = std::make_unique<HandlerName>(this);
    if (m_collaborators.subject)
        m_collaborators.subject->attach(m_nameHandler.get());
}

// A refused setting is only logged, so one that the engine does not know cannot stop init().
void AgoraController::setParameters(const QByteArray &json)
{
    if (!m_parameters)
        return;
    const int result = m_parameters->setParameters(json.constData());
    if (result != RtcOk)
        TLOG_WARN(QStringLiteral("parameters %1 not taken: %2").arg(QString::fromUtf8(json)).arg(result));
}

void AgoraController::startAll()
{
    // A new join sequence gets tokens of its own: nothing asked for before
    // answers it.
    dropRequest(m_mappingReply);
    dropTokenRequest();
    m_tokenPause.startOver();
    m_reloginWanted = false;
    m_rejoinWanted = false;
    // From here a successful signalling login goes on to the channel, and a joined channel goes on
    // to the RTC join. While this is false, a login ends at being logged in.
    m_started = true;
    // A slow platform or one lost answer does not end the entry: it is
    // asked again for a while.
    m_entryStep = EntryStep::Mapping;
    // The limit covers the entry from this moment. A retry calls getAgoraMapping() directly and so
    // does not extend it.
    m_entryDeadline.setRemainingTime(m_collaborators.entryRetryLimitMs, Qt::PreciseTimer);
    getAgoraMapping();
}

// Null has two causes, no session collaborator or one without data, and callers handle both with a
// single test.
const SessionData *AgoraController::sessionRecord() const
{
    return m_collaborators.session ? m_collaborators.session->data() : nullptr;
}

// Without a session record the request still goes out, only without parameters. An empty school id
// is sent as -1. The reply is kept in m_mappingReply so that startAll() and leaveRoom() can drop
// it while it is under way.
void AgoraController::getAgoraMapping()
{
    const SessionData *session = sessionRecord();
    nyHttpParams params;
    if (session) {
        params.addText(QStringLiteral("userId"), session->userId, false)
            .addText(QStringLiteral("schoolId"), session->schoolId.isEmpty() ? QStringLiteral("-1") : session->schoolId,
                     false)
            .addText(QStringLiteral("roleId"), QString::number(session->role), false);
    }
    m_mappingReply = m_http->postMultipart(
        ServiceConfig::serviceUrl(ServiceConfig::ServicePath::AdminPlatform, QStringLiteral("getAgoraMapping")), params,
        m_collaborators.requestTimeoutMs, 0);
    connect(m_mappingReply, &nyReply::finished, this, &AgoraController::onGetUIDFinished);
    connect(m_mappingReply, &nyReply::finished, m_mappingReply, &QObject::deleteLater);
}

void AgoraController::onGetUIDFinished(bool isSuccess, int errCode, const QString &errString,
                                       const QJsonDocument &response)
{
    // The reply is about to delete itself through deleteLater, so the pointer is cleared before
    // anything else. Otherwise a later dropRequest() would reach for a dead object.
    m_mappingReply = nullptr;
    if (!isSuccess) {
        entryRequestFailed(QStringLiteral("agora get uid err, %1").arg(errCode),
                           requestFailure(QStringLiteral("the uid mapping"), errCode, errString));
        return;
    }
    if (!response.isObject()) {
        entryRequestFailed(
            QStringLiteral("agora get uid err, format err"),
            requestFailure(QStringLiteral("the uid mapping"), -1, QStringLiteral("the answer is no object")));
        return;
    }
    const QJsonObject data = response.object();
    if (data.contains(QStringLiteral("agoraId"))) {
        // A uid is a whole number that fits 32 bits; anything else keeps the one we had.
        const double value = data.value(QStringLiteral("agoraId")).toDouble(-1);
        // The range is tested before the cast, because converting a double that does not fit
        // quint32 is undefined. 12.5 is cast to 12, differs from it and is refused; 4294967296
        // fails the range; a number sent as a string reads as -1 and fails the first test. Zero is
        // accepted.
        if (value >= 0 && value <= 4294967295.0 && value == double(quint32(value)))
            m_mappingId = quint32(value);
        else
            TLOG_WARN(QStringLiteral("agoraId is not a uid, keeping %1").arg(m_mappingId));
    }
    TLOG_INFO(QStringLiteral("callback server UUID: %1").arg(m_mappingId));
    // The step moves on before the tokens are asked for, so a retry from now on asks for tokens
    // and not for the mapping again.
    m_entryStep = EntryStep::FirstTokens;
    createSignalingToken();
}

// Uses the signalling token as it is held now, so one must have been fetched first. The outcome
// comes back through the adapter's login signals; without a session record nothing is sent and no
// signal is emitted here.
void AgoraController::login()
{
    const SessionData *session = sessionRecord();
    if (!session) {
        TLOG_ERROR(QStringLiteral("no session record: no signalling login"));
        return;
    }
    TLOG_DEBUG(QStringLiteral("VqSignalSdk::login:") + session->userId);
    if (CommandAdapterAgora *signalling = adapter())
        signalling->login(session->userId, m_signalingToken);
}

void AgoraController::logout()
{
    // The wish to log in again is withdrawn before tokensWanted() is asked. A token request under
    // way is then dropped unless something else still needs it.
    m_reloginWanted = false;
    if (!tokensWanted())
        dropTokenRequest();
    if (CommandAdapterAgora *signalling = adapter())
        signalling->logout();
}

void AgoraController::slotLoginSuccess()
{
    if (m_collaborators.subject)
        m_collaborators.subject->resetAdapterCallback();
    TLOG_INFO(QStringLiteral("Login success."));
    onLoginOrJoinAccepted();
    if (!m_started)
        return;
    TLOG_INFO(QStringLiteral("StartingAll"));
    const SessionData *session = sessionRecord();
    if (!session) {
        TLOG_ERROR(QStringLiteral("no session record: no channel to join"));
        return;
    }
    if (CommandAdapterAgora *signalling = adapter())
        signalling->joinChannel(session->roomId);
}

// Despite its name, signalLoginSuccess goes out when the signalling channel is joined, not at the
// login. m_started is read after the emission, so a directly connected receiver that leaves the
// room also prevents the RTC join.
void AgoraController::slotSignalJoinChannelSuccess()
{
    emit signalLoginSuccess();
    if (m_started)
        joinRoom();
}

void AgoraController::joinRoom()
{
    if (!m_engine)
        return;
    m_engine->enableVideo();
    enableVideo(true);
    const SessionData *session = sessionRecord();
    const QString roomId = session ? session->roomId : QString();
    const QString info = session ? session->channelInfo : QString();
    // The UTF-8 temporaries live until the end of this statement, so the pointers are good for the
    // duration of the call and no longer.
    const int result = m_engine->joinChannel(m_rtcToken.toUtf8().constData(), roomId.toUtf8().constData(),
                                             info.toUtf8().constData(), m_mappingId);
    if (result != RtcOk) {
        TLOG_ERROR(QStringLiteral("rtc joinChannel failed, token: %1, channelId: %2, info: %3, uuid: %4, errCode: %5")
                       .arg(redacted(m_rtcToken), roomId, info)
                       .arg(m_mappingId)
                       .arg(result));
        emit sigJoinRoomFailed(QStringLiteral("agora joinChannel err, %1").arg(result));
    }
}

void AgoraController::leaveRoom()
{
    {
        // The lock covers the clearing alone and is gone before the engine calls below, so no
        // thread waits for it while the engine shuts down.
        std::lock_guard<std::mutex> lock(m_deviceEventsMutex);
        m_deviceEvents.clear();
    }
    // Cleared before anything is torn down, so a login or channel answer that arrives late does
    // not join the room again.
    m_started = false;
    m_rejoinWanted = false;
    m_entryStep = EntryStep::None;
    // What the lesson asked for never answers the next one; a signalling
    // login refused for its token outlives the lesson and still waits.
    dropRequest(m_mappingReply);
    if (!tokensWanted())
        dropTokenRequest();
    if (m_recording) {
        TLOG_DEBUG(QStringLiteral("stopRecorde"));
        if (m_collaborators.recorder)
            m_collaborators.recorder->stopRecord();
        m_ownerWindow = nullptr;
        m_recording = false;
    }
    if (m_localView)
        m_localView->setVideoState(VideoPlayWidget::RoomLeft);
    if (m_engine) {
        m_engine->disableVideo();
        if (m_engine->leaveChannel() != RtcOk)
            TLOG_WARN(QStringLiteral("leaveChannel failed"));
        m_engine->stopPreview();
    }
    if (CommandAdapterAgora *signalling = adapter())
        signalling->leaveChannel();
    if (m_localView)
        m_localView->setVideoState(VideoPlayWidget::RoomLeft);
    dropView(m_localView);
    dropView(m_remoteView);
    // The windows are only forgotten here, not deleted. Visibility returns to true so that a view
    // hidden in this lesson does not start hidden in the next.
    m_localWindow = nullptr;
    m_remoteWindow = nullptr;
    m_localVisible = true;
    m_remoteVisible = true;
    m_remoteNickName.clear();
}

// The room is left before the signal goes out, so receivers find the lesson already torn down.
void AgoraController::slotKicked()
{
    leaveRoom();
    emit signalSessionOff();
}

// Only reports the loss. The lesson's state is kept, because the adapter is reconnecting and its
// sigReconnected is passed on as sigOnReconnected.
void AgoraController::slotSelfDisconnect()
{
    TLOG_WARN(QStringLiteral("SelfDisconnect."));
    emit sigOnDisconnected();
}

void AgoraController::slotUserIn()
{
    emit signalUserIn();
}

void AgoraController::startSpeedTest(bool isContinuous)
{
    Q_UNUSED(isContinuous)
    if (!m_engine)
        return;
    const int result = m_engine->enableLastmileTest();
    if (result != RtcOk)
        TLOG_WARN(QStringLiteral("enableLastmileTest failed: %1").arg(result));
}

void AgoraController::stopSpeedTest()
{
    if (m_engine)
        m_engine->disableLastmileTest();
}

// The command's text is the nickname, a comma and the gender as a number, for example Ann,1, which
// is the form setRemoteName() reads.
void AgoraController::sendLocalName()
{
    const SessionData *session = sessionRecord();
    CommandAdapterAgora *signalling = adapter();
    if (!session || !signalling)
        return;
    signalling->sendCommand(ModuleName, 0, session->nickName + QLatin1Char(',') + QString::number(session->gender));
}

// Ann,1 has its comma at index 3, giving the name Ann and gender 1. Ann alone sets just the name,
// and Ann,x fails the number conversion, so both keep the gender known before. Fields after a
// second comma are ignored, so Ann,1,x still gives 1.
void AgoraController::setRemoteName(const QString &nameAndGender)
{
    const int comma = nameAndGender.indexOf(QLatin1Char(','));
    m_remoteNickName = comma < 0 ? nameAndGender : nameAndGender.left(comma);
    if (comma >= 0) {
        bool ok = false;
        const int gender = nameAndGender.mid(comma + 1).section(QLatin1Char(','), 0, 0).toInt(&ok);
        if (ok)
            m_remoteGender = gender;
    }
    // The name and gender are stored whether or not a remote view exists; with none, there is
    // simply nothing to update yet.
    if (m_remoteView) {
        m_remoteView->setUserName(m_remoteNickName);
        m_remoteView->setPortrait(false, m_remoteGender);
    }
}
