#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVector>

class NoteWindow;
class PopupInforWidget;
class QTimer;
class QWidget;

// Notes low in a window, one row above the other, each in a native window
// of its own inside it (NoteWindow). They are laid out again whenever the
// window changes size or shows something, so they stay on it whatever its
// size and clear of what a person clicks in it (the buttons of the dialogs
// it shows, which an opaque note would hide). Where the cards of all rows
// would reach above the window's middle (a small window: the lobby's login
// form), each note is one line at the window's foot instead, clear of what
// the window shows from its top.
class NoteColumn : public QObject
{
    Q_OBJECT
public:
    // rows: how many it holds at most; bottomMargin: below the lowest card;
    // gap: between rows and below the lowest line, and kept round what a
    // person clicks. The column is the owner's child.
    NoteColumn(QWidget *owner, int rows, int bottomMargin, int gap);

    // The note's window, the shape of the note's card; row 0 is the lowest.
    NoteWindow *add(PopupInforWidget *note, int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Row
    {
        QPointer<NoteWindow> window;
        QPointer<PopupInforWidget> note;
        int row;
    };

    void layOut();
    // Every note one line or every note a card, as the owner's size allows.
    void chooseForm();
    // What a person clicks in the owner's window, in its coordinates.
    QVector<QRect> controls() const;
    bool isInANote(const QWidget *widget) const;
    void watchOwnersWindow(bool on);

    QWidget *const m_owner;
    const int m_rowCount;
    const int m_bottomMargin;
    const int m_gap;
    QVector<Row> m_rows;
    QTimer *const m_layOutLater;
    bool m_watching = false;
    bool m_inLines = false;
};
