#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVector>

class NoteWindow;
class QTimer;
class QWidget;

// Notes low in a window, one row above the other, each in a window of its
// own over it (NoteWindow). They are laid out again whenever the window
// changes size or shows, so they stay on it whatever its size, and kept clear
// of what a person clicks in it (the buttons of the dialogs it shows), which
// a note may hide where nothing composites the desktop.
class NoteColumn : public QObject
{
    Q_OBJECT
public:
    // bottomMargin: below the lowest row; gap: between rows, and kept round
    // what a person clicks. The column is the owner's child.
    NoteColumn(QWidget *owner, int bottomMargin, int gap);

    // The note's window; row 0 is the lowest.
    NoteWindow *add(QWidget *note, int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Row
    {
        QPointer<NoteWindow> window;
        int row;
    };

    void layOut();
    // What a person clicks in the owner's window, in its coordinates.
    QVector<QRect> controls() const;
    void watchOwnersWindow(bool on);

    QWidget *const m_owner;
    const int m_bottomMargin;
    const int m_gap;
    QVector<Row> m_rows;
    QTimer *const m_layOutLater;
    bool m_watching = false;
};
