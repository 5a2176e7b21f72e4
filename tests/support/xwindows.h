#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWindow>

// What the X server of a test (DISPLAY) makes of the test's own windows, read
// with the X tools a person would use (xwininfo, xprop, xdotool), and the
// screen as it shows them.

struct XWindow
{
    QRect geometry; // on the root window, in the screen's pixels
    bool viewable = false; // mapped, and its ancestors too
    WId parent = 0;
};
XWindow xWindow(WId window);

// "Normal", "Iconic" or "Withdrawn", as the window manager keeps it on a
// top-level window; empty where none is kept.
QString wmState(WId window);

// Why a top-level window (its window manager's state) and windows inside it
// do not stay shown all through the time; empty when they do. What is
// brought back and at once taken away again was never brought back.
QString whyNotShownThroughout(WId topLevel, const QList<WId> &inside, int forMs);

// Runs xdotool with the arguments; false when it failed.
bool xdotool(const QStringList &arguments);

// The whole screen in its own pixels, as the X server shows it (composed,
// where something composes it).
QImage shownScreen();
