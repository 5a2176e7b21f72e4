#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

// A message popup that covers its parent: a dimmed backdrop with a card that
// shows a title, the tips, and up to two buttons.
class PopupWarningWidget : public QWidget
{
    Q_OBJECT
public:
    // A button whose text is empty is hidden, and the button row with both.
    PopupWarningWidget(const QString &title, const QString &tips, const QString &okText, const QString &cancelText,
                       QWidget *parent);

    enum ColorStyle { OrangeStyle = 0, BlueStyle = 1 };
    // 0 the orange theme, any other value the blue one.
    void setColorStyle(int style);
    int colorStyle() const { return m_colorStyle; }

    // Leaves the OK and Cancel buttons as the only ways out.
    void hideCloseButton();

signals:
    void sigOkClicked();
    void sigCancelClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_colorStyle = BlueStyle;
    QFrame *m_header = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_tips = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_close = nullptr;
    QWidget *m_buttonRow = nullptr;
};
