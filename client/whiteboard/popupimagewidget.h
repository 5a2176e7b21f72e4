#pragma once

#include "imagepopup.h"
#include "noticepopupform.h"

#include <QPointer>
#include <QWidget>

class PopupFader;
class QMovie;
class QTimer;

// A notice over a window: a picture (a still image or an animated GIF), a
// title, the tips and one OK button, optionally counting down to an OK of its
// own. It covers its parent (as large as the parent is when made), fades its
// content in when shown and out when answered, and signals at once. The
// caller shows it and decides when it is deleted.
class PopupImageWidget : public ImagePopup
{
    Q_OBJECT
public:
    PopupImageWidget(const QString &title, const QString &tips, const QString &okText, QWidget *parent);

    // 0 the orange style, any other value the blue one.
    void setColorStyle(int style) override;
    int colorStyle() const { return m_colorStyle; }

    // A path ending in ".gif" plays as an animation; any other is stretched
    // over the picture's size. A missing file leaves the picture empty.
    void setImage(const QString &path, const QSize &size) override;
    // Counts the OK button down from seconds; at 0 the popup answers OK itself.
    void startCountdown(int seconds) override;
    void hideCloseButton() override;
    // Fades the content out, then closes (closeAfter) or only hides the popup.
    void fadeOut(bool closeAfter);

    void setFadeDurationMs(int durationMs);
    static constexpr int kCountdownTickMs = 1000;
    void setCountdownTickMs(int tickMs);

signals:
    void sigClosed();

public slots:
    void on_btnOK_clicked();
    void on_btnClose_clicked();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void countdownTick();
    void showCountdown();

    NoticePopupForm m_form;
    QLabel *m_lblIcon = nullptr;
    const QString m_okText;
    int m_countdown = 0;
    int m_colorStyle = 1;
    int m_countdownTickMs = kCountdownTickMs;
    QTimer *m_countdownTimer = nullptr; // made by the first countdown
    QPointer<QMovie> m_movie;
    PopupFader *m_fader = nullptr;
};
