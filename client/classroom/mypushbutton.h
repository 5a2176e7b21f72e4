#pragma once

#include <QPushButton>

#include <array>
#include <memory>

class QSvgRenderer;

// A push button drawn only by an SVG per state (normal, hover, pressed) of
// its current icon set; kind 0 is the lock button, kind 1 the video button.
class MyPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit MyPushButton(QWidget *parent = nullptr);
    ~MyPushButton() override;

    // Lock button: locked (true) or unlocked icons; video button: video
    // shown (true) or hidden icons. The current state stays.
    void setIconSet(int kind, bool state);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    enum State { Normal = 0, Hover = 1, Pressed = 2 };
    void setState(State state);

    // Normal, hover, pressed, disabled; the disabled drawing is loaded but
    // never shown.
    std::array<std::unique_ptr<QSvgRenderer>, 4> m_renderers;
    State m_state = Normal;
};
