#include "desktopmanagers.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int kReadyMs = 30000;
constexpr int kPollMs = 50;
// How long one mapped window may wait to be framed before another is tried.
constexpr int kProbeMs = 500;

// Each manager owns a selection of the screen for as long as it does its part.
QString selectionOf(DesktopManagers::Manager manager, int screen)
{
    return (manager == DesktopManagers::WindowManager ? QStringLiteral("WM_S%1") : QStringLiteral("_NET_WM_CM_S%1"))
        .arg(screen);
}

int screenOf(const QString &display)
{
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("\\.(\\d+)$")).match(display);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// Whether anything owns the selection on the display; false too when the
// display cannot be reached.
bool selectionOwned(const QString &display, const QString &selection)
{
    struct Close
    {
        void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
    };
    const std::unique_ptr<xcb_connection_t, Close> connection(xcb_connect(display.toLatin1().constData(), nullptr));
    if (xcb_connection_has_error(connection.get()))
        return false;
    const QByteArray name = selection.toLatin1();
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection.get(),
                              xcb_intern_atom(connection.get(), 0, uint16_t(name.size()), name.data()), nullptr),
        &std::free);
    if (!atom)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection.get(), xcb_get_selection_owner(connection.get(), atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_NONE;
}

// Whether a window manager on the display frames a window that maps: a
// window of our own, mapped and gone again. One mapped in the moment the
// manager takes up its part of the screen, before it handles what maps, may
// stay unframed: each try is a window of its own.
bool framesWindows(const QString &display)
{
    struct Close
    {
        void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
    };
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, Close> connection(
        xcb_connect(display.toLatin1().constData(), &screenNumber));
    if (xcb_connection_has_error(connection.get()))
        return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const auto framed = [&](xcb_window_t probe) {
        const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection.get(), xcb_query_tree(connection.get(), probe), nullptr), &std::free);
        return tree && tree->parent != root;
    };
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kReadyMs) {
        const xcb_window_t probe = xcb_generate_id(connection.get());
        xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(connection.get(), probe);
        xcb_flush(connection.get());
        QElapsedTimer tried;
        tried.start();
        bool done = framed(probe);
        while (!done && tried.elapsed() < kProbeMs) {
            QThread::msleep(kPollMs);
            done = framed(probe);
        }
        xcb_destroy_window(connection.get(), probe);
        xcb_flush(connection.get());
        if (done)
            return true;
    }
    return false;
}

bool waitForSelection(const QString &display, const QString &selection, bool owned, const BoundProcess *process)
{
    QElapsedTimer waited;
    waited.start();
    while (selectionOwned(display, selection) != owned) {
        if (waited.elapsed() > kReadyMs || (owned && process->state() == QProcess::NotRunning))
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

} // namespace

struct DesktopManagers::Running
{
    BoundProcess process;
    QString selection;
};

DesktopManagers::DesktopManagers(Managers managers, const QString &display)
    : m_managers(managers)
    , m_display(display.isEmpty() ? qEnvironmentVariable("DISPLAY") : display)
{ }

DesktopManagers::~DesktopManagers()
{
    stop();
}

QString DesktopManagers::describe(Managers managers)
{
    if (managers == None)
        return QStringLiteral("no window manager");
    QStringList names;
    if (managers & WindowManager)
        names << QStringLiteral("openbox");
    if (managers & Compositor)
        names << QStringLiteral("xcompmgr");
    return names.join(QStringLiteral(" and "));
}

bool DesktopManagers::start(QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (m_display.isEmpty())
        return fail(QStringLiteral("no X display to start a desktop's managers on"));
    if (!m_home.isValid())
        return fail(QStringLiteral("no folder for the desktop's managers: ") + m_home.errorString());
    // The window manager first: a compositor started before it would compose
    // windows the manager then frames anew.
    if ((m_managers & WindowManager) && !startOne(WindowManager, error))
        return false;
    return !(m_managers & Compositor) || startOne(Compositor, error);
}

bool DesktopManagers::startOne(Manager manager, QString *error)
{
    const QString program = manager == WindowManager ? QStringLiteral("openbox") : QStringLiteral("xcompmgr");
    const QStringList arguments
        = manager == WindowManager ? QStringList {QStringLiteral("--sm-disable")} : QStringList();
    auto running = std::make_unique<Running>();
    running->selection = selectionOf(manager, screenOf(m_display));
    if (selectionOwned(m_display, running->selection)) {
        if (error)
            *error = QStringLiteral("%1 cannot start: something already owns %2").arg(program, running->selection);
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    for (const char *folder : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        environment.insert(QLatin1String(folder), m_home.filePath(QLatin1String(folder)));
    running->process.setProcessEnvironment(environment);
    running->process.setStandardOutputFile(QProcess::nullDevice());
    running->process.setStandardErrorFile(QProcess::nullDevice());
    running->process.start(program, arguments);
    if (!running->process.waitForStarted(kReadyMs)) {
        if (error)
            *error = QStringLiteral("%1 is needed (scripts/setup.sh installs it): %2")
                         .arg(program, running->process.errorString());
        return false;
    }
    const bool ready = waitForSelection(m_display, running->selection, true, &running->process)
        && (manager != WindowManager || framesWindows(m_display));
    if (!ready && error)
        *error
            = QStringLiteral("%1 did not take up %2 within %3 s").arg(program, running->selection).arg(kReadyMs / 1000);
    m_running[manager == WindowManager ? 0 : 1] = std::move(running);
    return ready;
}

void DesktopManagers::stop()
{
    // The compositor first, so that it never composes a desktop losing its
    // window manager.
    for (int i = 1; i >= 0; --i) {
        std::unique_ptr<Running> running = std::move(m_running[i]);
        if (!running)
            continue;
        running->process.terminate();
        if (!running->process.waitForFinished(10000))
            running->process.kill();
        running->process.waitForFinished(10000);
        waitForSelection(m_display, running->selection, false, &running->process);
    }
}
