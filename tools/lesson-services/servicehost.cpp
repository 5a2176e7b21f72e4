#include "servicehost.h"

#include "backendservice.h"
#include "mediarelay.h"
#include "servicehttpserver.h"
#include "servicelog.h"
#include "signallingrelay.h"
#include "statuschannel.h"
#include "websocketlistener.h"

#include <QDir>
#include <QTemporaryFile>

ServiceHost::ServiceHost(const Fixture &fixture, const ServiceState::Settings &settings)
    : m_state(fixture, settings)
    , m_boards(QDir(settings.dataDir).filePath(QStringLiteral("boards")))
    , m_backend(std::make_unique<BackendService>(&m_state, &m_boards, [this] { return state(); }))
    , m_http(
          new ServiceHttpServer([this](const HttpRequest &request,
                                       const ServiceHttpServer::Answer &answer) { m_backend->handle(request, answer); },
                                this))
    , m_status(new StatusChannel(&m_state, this))
    , m_signalling(new SignallingRelay(&m_state, this))
    , m_media(new MediaRelay(&m_state, this))
    , m_listener(new WebSocketListener(m_status, m_signalling, m_media, this))
{ }

ServiceHost::~ServiceHost()
{
    // The listeners and links go before the state they use.
    delete m_listener;
    delete m_media;
    delete m_signalling;
    delete m_status;
    delete m_http;
}

bool ServiceHost::start(quint16 httpPort, quint16 wsPort, QString *error)
{
    const QString dataDir = m_state.settings().dataDir;
    QTemporaryFile probe(QDir(dataDir).filePath(QStringLiteral("files/.probe-XXXXXX")));
    if (dataDir.isEmpty() || !QDir().mkpath(QDir(dataDir).filePath(QStringLiteral("files"))) || !probe.open()) {
        *error = QStringLiteral("the data folder %1 cannot be written").arg(dataDir);
        return false;
    }
    if (!m_state.restoreKept(error))
        return false;
    // A full disk does not stop the lesson: what cannot be kept is refused
    // change by change.
    QString notKept;
    if (!m_state.keep(&notKept))
        qCWarning(lcServices).noquote() << "the lesson's records are not written at the start:" << notKept;
    if (!m_boards.load(error) || !m_http->listen(httpPort, error) || !m_listener->listen(wsPort, error))
        return false;
    m_state.setHttpBase(QStringLiteral("http://127.0.0.1:%1").arg(m_http->port()));
    return true;
}

quint16 ServiceHost::httpPort() const
{
    return m_http->port();
}

quint16 ServiceHost::wsPort() const
{
    return m_listener->port();
}

QJsonObject ServiceHost::state() const
{
    QJsonObject state = m_state.toJson();
    state.insert(QStringLiteral("boards"), m_boards.toJson());
    state.insert(QStringLiteral("signalling"), m_signalling->toJson());
    state.insert(QStringLiteral("media"), m_media->toJson());
    state.insert(QStringLiteral("status"), m_status->toJson());
    return state;
}
