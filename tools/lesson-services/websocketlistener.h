#pragma once

#include <QObject>

class MediaRelay;
class QWebSocketServer;
class SignallingRelay;
class StatusChannel;

// The one websocket listener on 127.0.0.1: hands each link to the service its
// path names ("/chat", "/signalling", "/media") with that service's message
// size limit, and closes links to any other path.
class WebSocketListener : public QObject
{
    Q_OBJECT
public:
    WebSocketListener(StatusChannel *status, SignallingRelay *signalling, MediaRelay *media, QObject *parent = nullptr);

    bool listen(quint16 port, QString *error);
    quint16 port() const;

private:
    void writeWithoutDelay();
    void onNewConnection();

    QWebSocketServer *m_server;
    StatusChannel *m_status;
    SignallingRelay *m_signalling;
    MediaRelay *m_media;
};
