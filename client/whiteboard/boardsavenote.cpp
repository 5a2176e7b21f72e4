#include "boardsavenote.h"

#include "widgets/popupinforwidget.h"

const QString BoardSaveNote::kWaitingText = QStringLiteral("板书尚未保存到服务器，正在重试...");
const QString BoardSaveNote::kDroppedText = QStringLiteral("部分板书未能保存到服务器");

BoardSaveNote::BoardSaveNote(QWidget *board, const Timing &timing, QObject *parent)
    : QObject(parent)
    , m_board(board)
    , m_timing(timing)
{
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        if (m_note)
            note()->fadeOut(false);
    });
    connect(&m_repeatTimer, &QTimer::timeout, this, [this] { showNote(kWaitingText); });
}

BoardSaveNote::~BoardSaveNote()
{
    delete m_note.data();
}

PopupInforWidget *BoardSaveNote::note() const
{
    return m_note;
}

void BoardSaveNote::setWaiting(bool waiting)
{
    if (waiting) {
        showNote(kWaitingText);
        m_repeatTimer.start(m_timing.repeatMs);
        return;
    }
    m_repeatTimer.stop();
    m_hideTimer.stop();
    if (m_note && m_note->isVisible())
        note()->fadeOut(false);
}

void BoardSaveNote::tellDropped()
{
    showNote(kDroppedText);
}

void BoardSaveNote::showNote(const QString &text)
{
    if (!m_board)
        return;
    if (!m_note) {
        auto *note = new PopupInforWidget(m_board, PopupInforType::PopupText, true, false);
        note->setObjectName(QStringLiteral("boardSaveNote"));
        note->setClickThrough(true);
        m_note = note;
    }
    note()->setText(text);
    m_hideTimer.start(m_timing.shownMs);
    // One already on its way in or out is left to its fade.
    if (m_note->isVisible())
        return;
    m_note->move((m_board->width() - m_note->width()) / 2, (m_board->height() - m_note->height()) / 2);
    m_note->show();
}
