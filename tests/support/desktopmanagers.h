#pragma once

#include "boundprocess.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// What a person's desktop runs beside the programs on an X server of a
// test's own: a window manager (openbox, which frames, stacks and iconifies
// top-level windows) and a compositing manager (xcompmgr with its default
// options), each ready once start() returns true and ended with this object.
// Start it before the windows it is to manage are shown.
class DesktopManagers
{
public:
    enum Manager {
        None = 0,
        WindowManager = 1,
        Compositor = 2,
    };
    Q_DECLARE_FLAGS(Managers, Manager)

    // display: ":N"; empty for the one in DISPLAY.
    explicit DesktopManagers(Managers managers, const QString &display = QString());
    ~DesktopManagers();
    DesktopManagers(const DesktopManagers &) = delete;
    DesktopManagers &operator=(const DesktopManagers &) = delete;

    // False, with the reason in *error, when one did not start or did not
    // take up its part of the screen in time.
    bool start(QString *error = nullptr);
    // Ends them; each has let go of its part of the screen on return.
    void stop();

    // How a row of a test names them: "no window manager", "openbox",
    // "openbox and xcompmgr".
    static QString describe(Managers managers);

private:
    struct Running;
    bool startOne(Manager manager, QString *error);

    const Managers m_managers;
    QString m_display;
    // Keeps what they would read or write of the user's own settings apart.
    QTemporaryDir m_home;
    std::unique_ptr<Running> m_running[2];
};

Q_DECLARE_OPERATORS_FOR_FLAGS(DesktopManagers::Managers)
