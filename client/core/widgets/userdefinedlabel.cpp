/*
 * Turns enter and leave events into signals, then passes every event on to QLabel.
 */
#include "widgets/userdefinedlabel.h"

#include <QEvent>

bool UserDefinedLabel::event(QEvent *event)
{
    if (event->type() == QEvent::Enter)
        emit sigEnter();
    else if (event->type() == QEvent::Leave)
        emit sigLeave();
    return QLabel::event(event);
}
