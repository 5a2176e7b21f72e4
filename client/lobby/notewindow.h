#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

// A note laid over a place of its owner window, in a native window of its
// own inside the owner's. The window manager never sees it: it is clipped to
// the owner, shown, hidden, minimised and restored with it, and it stays
// above all the owner draws, dialogs included, however the owner is raised
// or stacked. Its repaints (a spinner's) reach its own window only: a window that
// holds OpenGL content (the lobby's web view) is composed whole through
// OpenGL for every repaint flushed to it, most of a core where OpenGL is
// drawn in software.
//
// A window inside another is never translucent, whatever composites the
// desktop: the note lies on an opaque dark grey card of its rounded shape,
// the owner shows round its corners, and every click on it goes to the owner.
class NoteWindow : public QWidget
{
    Q_OBJECT
public:
    // The note becomes the window's only child and gives it its size; the
    // window shows while the note does.
    NoteWindow(QWidget *note, QWidget *owner);

    // Where the note's top-left corner lies in the owner.
    void place(const QPoint &inOwner);
    // The radius of the card's corners.
    void setCornerRadius(int radius);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void shapeCard();

    QPointer<QWidget> m_note;
    int m_cornerRadius = 0;
};
