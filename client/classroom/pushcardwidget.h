#pragma once

#include <QPointer>
#include <QWidget>

class PopupInforWidget;
class QLabel;
class QPushButton;
class QPropertyAnimation;

// The check-in card laid over the class window: a picture, a main text, an
// optional second line and one button that either asks to check in or only
// closes the card. The card fades in when shown and out when answered.
class PushCardWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFadeMs = 400;

    // The card covers its parent window below the window's title bar (none:
    // the whole window), at every size either takes.
    PushCardWidget(bool isTeacher, QWidget *parent, QWidget *titleBar = nullptr);

    // Check-in mode ("立即打卡") or close mode ("好滴").
    void setCanPushCard(bool canPushCard);
    bool canPushCard() const { return m_canPushCard; }
    void setRemind(const QString &text);
    // An empty text hides the second line. Rich text.
    void setRemind2(const QString &text);
    void setImage(const QPixmap &image);
    void setFadeDurationMs(int durationMs) { m_fadeMs = durationMs; }

    bool isShown() const { return m_shown; }
    QString remind() const;
    QString remind2() const;
    bool isRemind2Visible() const;
    QString buttonText() const;
    QSize cardSize() const;
    QWidget *card() const { return m_card; }

signals:
    void sigPushCardCommand();

public slots:
    void show();
    void hide();
    void on_btnPushCard_clicked();
    void on_btnClose_clicked();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm(bool isTeacher);
    static void setWrappedText(QLabel *label, const QString &text);
    void layOutCard();
    void fadeIn();
    void castShadow();
    // Closes the widget at the end (the buttons) or only hides it.
    void fadeOut(bool closeAfter);
    void animateOpacity(qreal from, qreal to, int easing);

    QWidget *m_card = nullptr;
    QLabel *m_image = nullptr;
    QLabel *m_remind = nullptr;
    QWidget *m_remind2Frame = nullptr;
    QLabel *m_remind2 = nullptr;
    QPushButton *m_button = nullptr;
    QPointer<QPropertyAnimation> m_animation;
    PopupInforWidget *m_waitPopup = nullptr;
    bool m_canPushCard = false;
    bool m_shown = false;
    int m_fadeMs = kFadeMs;
};
