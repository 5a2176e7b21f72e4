#include "videothumbwidget.h"

#include "classroomresources.h"
#include "session/sessioninfo.h"

#include <QPainter>

VideoThumbWidget::VideoThumbWidget(QWidget *parent)
    : QWidget(parent)
{
    ensureClassroomResources();
}

void VideoThumbWidget::setPortrait(bool local, int gender)
{
    QString file;
    if (gender == 1) {
        file = QStringLiteral("://newimages/newimages/thumb_man.png");
    } else if (gender != 0) {
        file = QStringLiteral("://newimages/newimages/thumb_woman.png");
    } else {
        const SessionData *session = SessionInfo::instance()->data();
        const bool ownTeacher = session && session->isTeacher();
        file = local == ownTeacher ? QStringLiteral("://newimages/newimages/thumb_teacher.png")
                                   : QStringLiteral("://newimages/newimages/thumb_student.png");
    }
    m_portrait = QImage(file);
    update();
}

void VideoThumbWidget::setUserName(const QString &name)
{
    m_userName = name;
    update();
}

void VideoThumbWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const int w = width();
    if (!m_portrait.isNull())
        painter.drawImage(QRect((w - 45) / 2, 0, 45, 45), m_portrait, QRect(0, 0, 90, 90));
    const QRect label((w - 40) / 2, 43, 40, 16);
    painter.setPen(QColor(221, 221, 221));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(label, 40, 99, Qt::RelativeSize);
    painter.setPen(QColor(34, 34, 34));
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(10);
    painter.setFont(font);
    painter.drawText(label, Qt::AlignCenter, m_userName);
}
