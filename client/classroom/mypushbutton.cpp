#include "mypushbutton.h"

#include "classroomresources.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

MyPushButton::MyPushButton(QWidget *parent)
    : QPushButton(parent)
{
    ensureClassroomResources();
}

MyPushButton::~MyPushButton() = default;

void MyPushButton::setIconSet(int kind, bool state)
{
    const QString name = kind == 0 ? (state ? QStringLiteral("lock") : QStringLiteral("unlock"))
                                   : (state ? QStringLiteral("video") : QStringLiteral("videohide"));
    const char *const states[] = {"normal", "hover", "press", "disable"};
    for (size_t i = 0; i < m_renderers.size(); ++i) {
        m_renderers[i] = std::make_unique<QSvgRenderer>(
            QStringLiteral(":/newimages/newimages/%1_%2.svg").arg(name, QLatin1String(states[i])));
    }
}

void MyPushButton::enterEvent(QEvent *event)
{
    setState(Hover);
    QPushButton::enterEvent(event);
}

void MyPushButton::leaveEvent(QEvent *event)
{
    setState(Normal);
    QPushButton::leaveEvent(event);
}

void MyPushButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setState(Pressed);
    QPushButton::mousePressEvent(event);
}

void MyPushButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setState(Hover);
    QPushButton::mouseReleaseEvent(event);
}

void MyPushButton::paintEvent(QPaintEvent *)
{
    const auto &renderer = m_renderers[size_t(m_state)];
    if (!renderer)
        return;
    QPainter painter(this);
    renderer->render(&painter, rect());
}

void MyPushButton::setState(State state)
{
    m_state = state;
    update();
}
