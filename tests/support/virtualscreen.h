#pragma once

#include "boundprocess.h"

#include <QSize>
#include <QString>

// An X server of the test's own (Xvfb). The server picks a free display
// number and reports it through -displayfd, so tests that run side by side
// never share or race for a display. It stops with this object, or with
// the process that started it.
class VirtualScreen
{
public:
    explicit VirtualScreen(const QSize &size = QSize(1280, 1024));
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen &) = delete;
    VirtualScreen &operator=(const VirtualScreen &) = delete;

    // False, with the reason in *error, when the server cannot be started.
    bool start(QString *error = nullptr);
    // ":N" once started.
    QString display() const { return m_display; }
    // Ends the server (SIGTERM, then SIGKILL after 10 s): its clients lose their display.
    void stop();

private:
    QSize m_size;
    BoundProcess m_server;
    QString m_display;
};
