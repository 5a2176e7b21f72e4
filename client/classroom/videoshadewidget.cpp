#include "videoshadewidget.h"

#include "mypushbutton.h"

#include <QLinearGradient>
#include <QPainter>

namespace {
constexpr int kLockKind = 0;
constexpr int kVideoKind = 1;
} // namespace

VideoShadeWidget::VideoShadeWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("VideoShadeWidget"));
    resize(351, 33);
    m_btnLock = new MyPushButton(this);
    m_btnLock->setObjectName(QStringLiteral("btnLock"));
    m_btnLock->setGeometry(0, 5, 32, 23);
    m_btnHide = new MyPushButton(this);
    m_btnHide->setObjectName(QStringLiteral("btnHide"));
    m_btnHide->setGeometry(60, 5, 32, 23);
    m_btnLock->setIconSet(kLockKind, false);
    m_btnHide->setIconSet(kVideoKind, true);
    connect(m_btnHide, &QPushButton::clicked, this, &VideoShadeWidget::on_btnHide_clicked);
    connect(m_btnLock, &QPushButton::clicked, this, &VideoShadeWidget::on_btnLock_clicked);
}

void VideoShadeWidget::setLocked(bool locked)
{
    m_locked = locked;
    m_btnLock->setIconSet(kLockKind, locked);
    update();
}

void VideoShadeWidget::setVideoShown(bool shown)
{
    m_videoShown = shown;
    m_btnHide->setIconSet(kVideoKind, shown);
    layoutButtons(); // the row's height depends on it
    update();
}

void VideoShadeWidget::setShaded(bool shaded)
{
    m_shaded = shaded;
    update();
}

void VideoShadeWidget::hideLockButton()
{
    m_lockPresent = false;
    m_btnLock->hide();
    layoutButtons();
}

void VideoShadeWidget::hideHideButton()
{
    m_hidePresent = false;
    m_btnHide->hide();
    layoutButtons();
}

void VideoShadeWidget::on_btnHide_clicked()
{
    setVideoShown(!m_videoShown);
    emit sigShowVideo(m_videoShown);
}

void VideoShadeWidget::on_btnLock_clicked()
{
    setLocked(!m_locked);
    emit sigLock(m_locked);
}

void VideoShadeWidget::paintEvent(QPaintEvent *)
{
    if (!m_shaded)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QLinearGradient gradient(0, height(), 0, 0);
    gradient.setColorAt(0, QColor(0, 0, 0, 204));
    gradient.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(rect(), gradient);
}

void VideoShadeWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}

void VideoShadeWidget::layoutButtons()
{
    const int w = width();
    const int h = height();
    const int side = qBound(30, h / 2, 60);
    // A hidden video's tile is small: its buttons keep a narrower margin below.
    const int y = m_videoShown ? h - 12 + 10 * (30 - side) / 30 - side : h - 5 - side;
    if (m_lockPresent && m_hidePresent) {
        const int gap = 2 * (w - 2 * side) / 5;
        m_btnLock->setGeometry(gap, y, side, side);
        m_btnHide->setGeometry(w - gap - side, y, side, side);
        return;
    }
    MyPushButton *only = m_lockPresent ? m_btnLock : m_btnHide;
    only->setGeometry((w - side) / 2, y, side, side);
}
