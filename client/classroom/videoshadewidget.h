#pragma once

#include <QWidget>

class MyPushButton;

// The lower half of a camera window: a dark gradient with the lock button
// and the video button, laid out to the shade's size.
class VideoShadeWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VideoShadeWidget(QWidget *parent = nullptr);

    // Set the state and the button's icons; emit nothing.
    void setLocked(bool locked);
    void setVideoShown(bool shown);
    void setShaded(bool shaded);
    // Removes the button for good and lays out the other one alone.
    void hideLockButton();
    void hideHideButton();

signals:
    void sigShowVideo(bool bShow);
    void sigLock(bool bLock);

private slots:
    void on_btnHide_clicked();
    void on_btnLock_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutButtons();

    MyPushButton *m_btnLock = nullptr;
    MyPushButton *m_btnHide = nullptr;
    bool m_videoShown = true;
    bool m_locked = false;
    bool m_shaded = true;
    bool m_hidePresent = true;
    bool m_lockPresent = true;
};
