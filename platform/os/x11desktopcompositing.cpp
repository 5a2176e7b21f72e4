#include "desktopcompositing.h"

#include <QDebug>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct ConnectionClose
{
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};

// A compositing manager of the X screen owns the selection "_NET_WM_CM_S<screen>".
bool compositingManagerRuns()
{
    int screen = 0;
    const std::unique_ptr<xcb_connection_t, ConnectionClose> connection(xcb_connect(nullptr, &screen));
    if (xcb_connection_has_error(connection.get())) {
        qWarning() << "no X connection to ask whether a compositing manager runs; taken as none";
        return false;
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection.get(),
                              xcb_intern_atom(connection.get(), 1, uint16_t(name.size()), name.c_str()), nullptr),
        &std::free);
    // A name no client ever used: nothing has claimed it.
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection.get(), xcb_get_selection_owner(connection.get(), atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_NONE;
}

} // namespace

bool desktopComposites()
{
    // Only X leaves composing to a program that may be missing; the other
    // window systems (and the offscreen one) compose translucent windows
    // themselves.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    return compositingManagerRuns();
}
