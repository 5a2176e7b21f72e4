#pragma once

#include <QWidget>

// A window with one drawing panel, for trying the whiteboard by hand: pick a
// tool, a colour and a width, draw with the mouse, undo and redo. The status
// line shows what the panel reports, as the client would send it to the peer.
class DemoWindow : public QWidget
{
public:
    explicit DemoWindow(QWidget *parent = nullptr);
};
