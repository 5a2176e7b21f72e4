#pragma once

#include "boardcompare.h"
#include "drawscene.h"

#include <nyDraw/drawpanel.h>

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QStringList>
#include <QWidget>

// A panel inside a shown parent widget, as the client hosts it, with every
// outgoing signal written down as a line.
struct PanelHost
{
    PanelHost();

    DrawScene *scene() const { return static_cast<DrawScene *>(panel->scene()); }

    void press(QPointF p);
    void release(QPointF p);
    void move(QPointF p);
    void stroke(QPointF from, QPointF to);
    // Draws with every kind of local input on the current page, in a panel
    // whose normalise rectangle is (0, 0, 1024, 512): mouse strokes of two
    // tools, a registered pen device, a text box, a moved selection, an
    // erasure and its undo, and a stroke undone.
    void drawAllKinds();

    QStringList take();
    // Waits for the saves the panel took so far to reach the disk, and lets
    // it give their signals.
    void settleSaves();

    QWidget parent;
    DrawPanel *panel = nullptr;
    bool exposed = false;
    QStringList lines;

private:
    void record();
};

// The panel's viewport on white, in its screen's pixels, painted through its
// own paint path once the panel has no picture work left: the scene's changes
// reach it a turn later, and a large page is drawn over several turns. A null
// image when the event loop did not come to rest within a minute.
QImage repainted(DrawPanel *panel);

// Pixels of what the panel shows (repainted) that differ from the scene drawn
// afresh, both on white and in the screen's pixels, by more than antialiasing
// rounding may; -1 when the panel did not come to rest.
int differingFromFresh(PanelHost &host);

// Dark pixels of the panel as it shows itself (repainted) inside an area of
// its viewport's pixels; -1 when the panel did not come to rest.
int inkWithin(DrawPanel *panel, const QRect &area);
