#pragma once

#include "boardstore.h"
#include "servicestate.h"

#include <QJsonObject>
#include <QObject>

#include <memory>

class BackendService;
class MediaRelay;
class ServiceHttpServer;
class SignallingRelay;
class StatusChannel;
class WebSocketListener;

// Every service and its listeners, on the thread it was made on.
class ServiceHost : public QObject
{
    Q_OBJECT
public:
    ServiceHost(const Fixture &fixture, const ServiceState::Settings &settings);
    ~ServiceHost() override;

    // Makes the data folder, takes up the lesson's kept records, reads the
    // stored boards and listens on both ports; false with a reason when the
    // folder cannot be made, the records or a board cannot be read or a port
    // is taken. Records that cannot be written (a full disk) are logged.
    bool start(quint16 httpPort, quint16 wsPort, QString *error);

    quint16 httpPort() const;
    quint16 wsPort() const;
    QJsonObject state() const;

    ServiceState &serviceState() { return m_state; }
    ServiceHttpServer *http() const { return m_http; }
    SignallingRelay *signalling() const { return m_signalling; }
    MediaRelay *media() const { return m_media; }

private:
    ServiceState m_state;
    BoardStore m_boards;
    std::unique_ptr<BackendService> m_backend;
    ServiceHttpServer *m_http;
    StatusChannel *m_status;
    SignallingRelay *m_signalling;
    MediaRelay *m_media;
    WebSocketListener *m_listener;
};
