#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

// A window of its own that carries a note over a place of another window,
// its owner, where a child of the owner would lie: it moves with the owner,
// shows while both the owner and the note show (not while the owner is
// minimised), stays above the owner and all the owner shows, and takes
// neither focus nor clicks.
//
// A window that holds OpenGL content (the lobby's web view) is composed whole
// through OpenGL for every repaint of anything in it. A note that animates
// (a spinner) as the owner's child had the whole owner composed for each of
// its frames: most of a core where OpenGL is drawn in software. In a window
// of its own, only the note repaints.
//
// Where nothing composites the desktop, a translucent window shows as an
// opaque black box; there the note lies on a dark grey card of the note's
// own rounded shape instead, and the owner shows round its corners.
class NoteWindow : public QWidget
{
    Q_OBJECT
public:
    // The note becomes the window's only child and gives it its size.
    NoteWindow(QWidget *note, QWidget *owner);

    // Where the note's top-left corner lies in the owner.
    void place(const QPoint &inOwner);
    // The radius of the note's corners, for the card where nothing composites.
    void setCornerRadius(int radius);
    // Whether the note shows on the dark card of its own shape.
    bool onOpaqueCard() const { return m_opaqueCard; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void followOwner();
    // Shown while both the owner and the note show.
    void showWithNote();
    // After the owner's own raise: where no window manager keeps an owned
    // window above its owner, the owner raised would cover it.
    void raiseLater();
    // Translucent where the desktop composites, the opaque card elsewhere.
    void chooseLook();
    void shapeCard();

    QWidget *const m_owner;
    QPointer<QWidget> m_note;
    QPoint m_place;
    int m_cornerRadius = 0;
    bool m_opaqueCard = false;
    bool m_raiseQueued = false;
};
