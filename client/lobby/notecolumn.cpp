#include "notecolumn.h"

#include "notewindow.h"
#include "widgets/imagelabel.h"
#include "widgets/popupinforwidget.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

bool isControl(const QObject *widget)
{
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget)
        || qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QAbstractSlider *>(widget) || qobject_cast<const ImageLabel *>(widget);
}

// The place nearest to the wanted one where a rectangle of its size lies
// inside bounds and meets none of the obstacles; the wanted place itself
// where there is none. The nearest such place keeps the wanted coordinate
// or touches an obstacle or a bound on each axis, so those are all tried.
QPoint clearPlace(const QRect &wanted, const QRect &bounds, const QVector<QRect> &obstacles)
{
    const auto isClear = [&](const QRect &place) {
        return std::none_of(obstacles.cbegin(), obstacles.cend(),
                            [&](const QRect &obstacle) { return obstacle.intersects(place); });
    };
    if (isClear(wanted))
        return wanted.topLeft();
    QVector<int> xs {wanted.x(), bounds.left(), bounds.right() + 1 - wanted.width()};
    QVector<int> ys {wanted.y(), bounds.top(), bounds.bottom() + 1 - wanted.height()};
    for (const QRect &obstacle : obstacles) {
        xs << obstacle.left() - wanted.width() << obstacle.right() + 1;
        ys << obstacle.top() - wanted.height() << obstacle.bottom() + 1;
    }
    QPoint best = wanted.topLeft();
    qint64 bestDistance = -1;
    for (const int x : qAsConst(xs)) {
        for (const int y : qAsConst(ys)) {
            const QRect place(QPoint(x, y), wanted.size());
            const qint64 dx = x - wanted.x();
            const qint64 dy = y - wanted.y();
            const qint64 distance = dx * dx + dy * dy;
            if ((bestDistance < 0 || distance < bestDistance) && bounds.contains(place) && isClear(place)) {
                best = place.topLeft();
                bestDistance = distance;
            }
        }
    }
    return best;
}

} // namespace

NoteColumn::NoteColumn(QWidget *owner, int rows, int bottomMargin, int gap)
    : QObject(owner)
    , m_owner(owner)
    , m_rowCount(rows)
    , m_bottomMargin(bottomMargin)
    , m_gap(gap)
    , m_layOutLater(new QTimer(this))
{
    // Whatever comes in one turn of the event loop is laid out once.
    m_layOutLater->setSingleShot(true);
    m_layOutLater->setInterval(0);
    connect(m_layOutLater, &QTimer::timeout, this, &NoteColumn::layOut);
    owner->installEventFilter(this);
}

NoteWindow *NoteColumn::add(PopupInforWidget *note, int row)
{
    note->setOneLine(m_inLines);
    auto *window = new NoteWindow(note, m_owner);
    window->setCornerRadius(PopupInforWidget::kCornerRadius);
    window->installEventFilter(this);
    m_rows.append({window, note, row});
    chooseForm();
    return window;
}

bool NoteColumn::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool shown = type == QEvent::Show || type == QEvent::Hide;
    const bool placed = type == QEvent::Move || type == QEvent::Resize;
    // A dialog deleted while it shows goes without hiding first.
    const bool removed = type == QEvent::ChildRemoved && static_cast<QChildEvent *>(event)->child()->isWidgetType();
    if (!shown && !placed && !removed)
        return false;
    const bool ofANote
        = std::any_of(m_rows.cbegin(), m_rows.cend(), [&](const Row &row) { return row.window == watched; });
    if (ofANote) {
        // Placed before it maps, so it is never seen where it was.
        if (shown) {
            watchOwnersWindow(std::any_of(m_rows.cbegin(), m_rows.cend(),
                                          [](const Row &row) { return row.window && row.window->isVisible(); }));
            layOut();
        }
    } else if (watched == m_owner && type == QEvent::Resize) {
        chooseForm();
        layOut();
    } else if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == m_owner
               && !isInANote(static_cast<QWidget *>(watched))) {
        // Something in the owner's window came, went or moved: a dialog
        // with its buttons, say. Its parts settle within this turn.
        m_layOutLater->start();
    }
    return false;
}

void NoteColumn::watchOwnersWindow(bool on)
{
    if (on == m_watching)
        return;
    m_watching = on;
    // Dialogs and their buttons come and go anywhere in the owner's window,
    // as children of children: only the application sees all of it. Watched
    // only while a note shows.
    if (on)
        QCoreApplication::instance()->installEventFilter(this);
    else
        QCoreApplication::instance()->removeEventFilter(this);
}

void NoteColumn::chooseForm()
{
    // Windows show what they hold from their top: cards of every row, where
    // they would reach above the middle, would lie on it.
    int cardHeight = 0;
    for (const Row &row : qAsConst(m_rows)) {
        if (row.note)
            cardHeight = qMax(cardHeight, row.note->cardSize().height());
    }
    const int cardsHeight = m_bottomMargin + m_rowCount * cardHeight + (m_rowCount - 1) * m_gap;
    const bool inLines = cardsHeight > m_owner->height() / 2;
    if (inLines == m_inLines)
        return;
    m_inLines = inLines;
    for (const Row &row : qAsConst(m_rows)) {
        if (row.note)
            row.note->setOneLine(inLines);
    }
}

void NoteColumn::layOut()
{
    // Each shown note at its row, low in the middle; the column moves as one
    // where that covers something a person clicks.
    QVector<QPair<NoteWindow *, QRect>> wanted;
    QRect column;
    const int bottomMargin = m_inLines ? m_gap : m_bottomMargin;
    for (const Row &row : qAsConst(m_rows)) {
        if (!row.window || !row.window->isVisible())
            continue;
        const QSize size = row.window->size();
        const int bottom = m_owner->height() - bottomMargin - row.row * (size.height() + m_gap);
        const QRect place(QPoint((m_owner->width() - size.width()) / 2, qMax(0, bottom - size.height())), size);
        wanted.append({row.window, place});
        column |= place;
    }
    if (wanted.isEmpty())
        return;
    const QPoint shift = clearPlace(column, m_owner->rect(), controls()) - column.topLeft();
    for (const auto &[window, place] : qAsConst(wanted))
        window->place(place.topLeft() + shift);
}

bool NoteColumn::isInANote(const QWidget *widget) const
{
    return std::any_of(m_rows.cbegin(), m_rows.cend(), [widget](const Row &row) {
        return row.window && (row.window == widget || row.window->isAncestorOf(widget));
    });
}

QVector<QRect> NoteColumn::controls() const
{
    QVector<QRect> found;
    for (const QWidget *widget : m_owner->findChildren<QWidget *>()) {
        if (widget->window() == m_owner && widget->isVisible() && isControl(widget) && !isInANote(widget))
            found << QRect(widget->mapTo(m_owner, QPoint(0, 0)), widget->size()).adjusted(-m_gap, -m_gap, m_gap, m_gap);
    }
    return found;
}
