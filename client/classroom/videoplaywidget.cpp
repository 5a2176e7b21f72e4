#include "videoplaywidget.h"

#include "classroomresources.h"
#include "videorenderopengl.h"
#include "videothumbwidget.h"

#include <QHBoxLayout>

namespace {

// A row of widgets edge to edge, with nothing around them.
QHBoxLayout *tightRow(QWidget *owner, const char *name)
{
    auto *row = new QHBoxLayout(owner);
    row->setObjectName(QLatin1String(name));
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

} // namespace

VideoPlayWidget::VideoPlayWidget(QWidget *parent)
    : QWidget(parent)
{
    ensureClassroomResources();
    setWindowTitle(QStringLiteral("Form"));
    resize(208, 110);

    QHBoxLayout *horizontalLayout = tightRow(this, "horizontalLayout");
    m_videoArea = new QWidget(this);
    m_videoArea->setObjectName(QStringLiteral("widget"));
    m_wgtThumb = new VideoThumbWidget(this);
    m_wgtThumb->setObjectName(QStringLiteral("wgtThumb"));
    horizontalLayout->addWidget(m_videoArea);
    horizontalLayout->addWidget(m_wgtThumb);

    QHBoxLayout *horizontalLayout2 = tightRow(m_videoArea, "horizontalLayout_2");
    m_wgtVideo = new VideoRenderOpenGL(m_videoArea);
    m_wgtVideo->setObjectName(QStringLiteral("wgtVideo"));
    m_wgtInit = new QWidget(m_videoArea);
    m_wgtInit->setObjectName(QStringLiteral("wgtInit"));
    horizontalLayout2->addWidget(m_wgtVideo);
    horizontalLayout2->addWidget(m_wgtInit);

    m_wgtThumb->hide();
    m_wgtInit->hide();
    m_wgtInit->setStyleSheet(QStringLiteral(
        "QWidget#wgtInit{background-image:url(:/newimages/newimages/nocarema.png);background-repeat:no-repeat;"
        "background-position:center center;background-color:rgba(74, 75, 83, 1);}"));
    connect(this, &VideoPlayWidget::sigVideoStateChanged, this, &VideoPlayWidget::slotVideoStateChanged);
}

void VideoPlayWidget::setFrameSize(int width, int height, int trueWidth)
{
    m_wgtVideo->setYUV420pParameters(width, height, nullptr, trueWidth);
}

void VideoPlayWidget::setFrameData(const QByteArray &yuv)
{
    m_wgtVideo->setFrameData(yuv);
}

void VideoPlayWidget::setMirrored(bool mirrored)
{
    m_wgtVideo->setMirrored(mirrored);
}

void VideoPlayWidget::setVideoVisible(bool visible)
{
    m_videoArea->setVisible(visible);
    m_wgtVideo->setVideoVisible(visible);
    m_wgtThumb->setVisible(!visible);
}

void VideoPlayWidget::setUserName(const QString &name)
{
    m_wgtVideo->setUserName(name);
    m_wgtThumb->setUserName(name);
}

void VideoPlayWidget::setPortrait(bool local, int gender)
{
    m_wgtThumb->setPortrait(local, gender);
}

void VideoPlayWidget::setVideoState(int state)
{
    m_videoState = state;
    emit sigVideoStateChanged();
}

void VideoPlayWidget::slotVideoStateChanged()
{
    switch (m_videoState) {
    case Playing:
        m_wgtVideo->show();
        m_wgtInit->hide();
        break;
    case NoVideo:
    case NoCamera:
    case RoomLeft:
        m_wgtInit->show();
        m_wgtVideo->hide();
        break;
    default:
        break;
    }
}
