#pragma once

#include "noticepopupform.h"
#include "warningpopup.h"

#include <QWidget>

class PopupFader;

// A question over a window: title, tips and up to two buttons, Cancel then
// OK. It covers its parent (as large as the parent is when made), fades its
// content in when shown and out when answered, and signals the answer at once.
// The caller shows it and decides when it is deleted.
class PopupWarningWidget : public WarningPopup
{
    Q_OBJECT
public:
    // A button whose text is empty is hidden, and the button row with both.
    PopupWarningWidget(const QString &title, const QString &tips, const QString &okText, const QString &cancelText,
                       QWidget *parent);
    // Only OK.
    PopupWarningWidget(const QString &title, const QString &tips, const QString &okText, QWidget *parent);

    enum ColorStyle { OrangeStyle = 0, BlueStyle = 1 };
    // 0 the orange style, any other value the blue one.
    void setColorStyle(int style) override;
    int colorStyle() const { return m_colorStyle; }

    void setTips(const QString &tips) override;
    // Leaves the buttons as the only ways out.
    void hideCloseButton() override;
    // Fades the content out, then closes (closeAfter) or only hides the popup.
    void fadeOut(bool closeAfter);
    void setFadeDurationMs(int durationMs);

signals:
    void sigClosed();

public slots:
    void on_btnOK_clicked();
    void on_btnCancel_clicked();
    void on_btnClose_clicked();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    NoticePopupForm m_form;
    QWidget *m_buttons = nullptr;
    QPushButton *m_btnCancel = nullptr;
    int m_colorStyle = BlueStyle;
    PopupFader *m_fader = nullptr;
};
