#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class PopupInforWidget;

// Tells the person drawing on a board that what they drew has not reached the
// board service yet: a short note in the middle of the board that lets
// strokes and clicks through, shown once changes have waited long and again
// every repeat while they still wait, and taken away as soon as they are
// kept. Changes that will never be kept are told once.
class BoardSaveNote : public QObject
{
    Q_OBJECT
public:
    struct Timing
    {
        int shownMs = 4000;
        int repeatMs = 30000;
    };
    static const QString kWaitingText;
    static const QString kDroppedText;

    // The board is not owned; the note is its child while both live.
    BoardSaveNote(QWidget *board, const Timing &timing, QObject *parent = nullptr);
    ~BoardSaveNote() override;

    void setWaiting(bool waiting);
    void tellDropped();
    // The note over the board; null before it first shows.
    PopupInforWidget *note() const;

private:
    void showNote(const QString &text);

    QPointer<QWidget> m_board;
    QPointer<PopupInforWidget> m_note;
    const Timing m_timing;
    QTimer m_hideTimer;
    QTimer m_repeatTimer;
};
