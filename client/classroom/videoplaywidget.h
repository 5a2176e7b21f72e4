#pragma once

#include <QWidget>

class VideoRenderOpenGL;
class VideoThumbWidget;

// The camera view the RTC controller puts into a camera window: the
// picture, a no-camera placeholder in its place while no picture comes, and
// the portrait tile while the video is hidden.
class VideoPlayWidget : public QWidget
{
    Q_OBJECT
public:
    // 1 a picture is shown; 0 (no peer yet), 2 and 3 (room left) show the
    // no-camera placeholder; other values change nothing.
    enum VideoState { NoVideo = 0, Playing = 1, NoCamera = 2, RoomLeft = 3 };

    explicit VideoPlayWidget(QWidget *parent = nullptr);

    void setFrameSize(int width, int height, int trueWidth);
    void setFrameData(const QByteArray &yuv);
    // true draws the frame flipped left to right, as in a mirror.
    void setMirrored(bool mirrored);
    void setVideoVisible(bool visible);
    void setUserName(const QString &name);
    void setPortrait(bool local, int gender);
    void setVideoState(int state);
    int videoState() const { return m_videoState; }

signals:
    void sigVideoStateChanged();

public slots:
    void slotVideoStateChanged();

private:
    QWidget *m_videoArea = nullptr; // "widget": the picture and the placeholder
    VideoRenderOpenGL *m_wgtVideo = nullptr;
    QWidget *m_wgtInit = nullptr;
    VideoThumbWidget *m_wgtThumb = nullptr;
    int m_videoState = Playing;
};
