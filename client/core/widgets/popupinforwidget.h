#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QStackedWidget;
class RoundImageWidget;

// The layouts of the information popup.
enum PopupInforType : qint32 {
    PopupText = 0,
    PopupSpinnerAboveText = 1,
    PopupSpinnerBesideText = 2,
    PopupTextWithRetry = 3,
    PopupSpinnerOnly = 4,
};

// A dark card laid over a window: a notice, a "loading" overlay or an error
// with a retry button. Made hidden; fades in whenever shown. Shown again
// while it fades away (fadeOut, or the end of showFor), it stays: the fade
// stops, it fades back in and takes clicks again.
//
// Its opacity is that of its graphics effect (what the fades animate), but
// that effect draws nothing: Qt draws a widget's effect over the bounding
// rectangle of each repaint while it repaints what lies below only in the
// repainted parts themselves, so an overlay drawn through it over a window
// whose parts repaint at once (a camera picture and the spinner) darkened
// the area between them with each such repaint, down to black. The popup
// paints its dimming itself at that opacity, and its card fades through an
// effect of its own that repaints the card whole.
class PopupInforWidget : public QWidget
{
    Q_OBJECT
public:
    // centred: a card of its own size in the middle of the parent; otherwise
    // an overlay that dims the parent's whole area (as large as the parent
    // is now). deleteAfterShowing: showFor deletes the popup at its end.
    PopupInforWidget(QWidget *parent, PopupInforType type, bool centred, bool deleteAfterShowing);

    PopupInforType type() const { return m_type; }
    void setType(PopupInforType type);
    // The text of the current layout; the spinner-only layout has none.
    void setText(const QString &text);
    // Shows the popup and fades it in and out again over durationMs.
    void showFor(int durationMs);
    void setVisible(bool visible) override;
    // Fades out, then closes (close) or hides the popup; clicks pass through
    // it meanwhile.
    void fadeOut(bool close);
    // Lets clicks pass through the popup while it shows too: a note that
    // must not stand in the way of what lies below it.
    void setClickThrough(bool on) { m_clickThrough = on; }
    // A centred popup laid out on one line, as wide as its text needs, in
    // place of its card: a notice in a window too small for its card. Its
    // card again with false.
    void setOneLine(bool oneLine);
    bool isOneLine() const { return m_oneLine; }
    // The current layout's card, however the popup is laid out now.
    QSize cardSize() const;

    static constexpr double kOpacity = 0.8;
    // Of the card, in pixels at every scale.
    static constexpr int kCornerRadius = 4;
    static constexpr int kFadeMs = 400;

signals:
    void sigBtnClicked();

private slots:
    void on_btnOk_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildForm();
    void layOut();
    // Sizes the card (and a centred popup) for the layout and its text.
    void fitCard();
    QLabel *textLabel(PopupInforType type) const;
    // Starts a fade in place of the one running; leaving: its end hides the
    // popup, so showing it again cancels the fade.
    QPropertyAnimation *startFade(int durationMs, bool leaving);
    void fadeIn(qreal from);

    PopupInforType m_type;
    const bool m_centred;
    bool m_oneLine = false;
    QColor m_background;
    bool m_deleteAfterShowing;
    bool m_clickThrough = false;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    // One fade at a time on the opacity.
    QPointer<QPropertyAnimation> m_fade;
    bool m_leaving = false;
    QWidget *m_content = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_typePages[5] = {};
    QLabel *m_labels[4] = {};
    RoundImageWidget *m_spinners[5] = {};
    QPushButton *m_ok = nullptr;
};
