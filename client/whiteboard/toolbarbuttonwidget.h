#pragma once

#include <QColor>
#include <QMetaType>
#include <QWidget>

// The ids of the drawing toolbar's buttons (8, 9 and 11 are unused; a button
// whose id was never set carries 0).
enum ToolBarButtonType {
    ToolBarGrab = 1,
    ToolBarFolder = 2,
    ToolBarPen = 3,
    ToolBarChar = 4,
    ToolBarGraph = 5,
    ToolBarEraser = 6,
    ToolBarClear = 7,
    ToolBarMiniBoard = 10,
    ToolBarPallete = 12,
    ToolBarCamera = 13,
};
Q_DECLARE_METATYPE(ToolBarButtonType)

// A painted square toolbar button: its picture over a background that shows
// the display state. A button that is not usable ignores the mouse and the
// pen and shows its picture at half opacity.
class ToolBarButtonWidget : public QWidget
{
    Q_OBJECT
public:
    enum State { Normal = 0, Hovered = 1, Selected = 2 };

    explicit ToolBarButtonWidget(QWidget *parent);

    // The picture is ":/images/mainToolBar/<imageName>.png".
    void setButton(int type, const QString &imageName, const QString &toolTip);
    void setColors(const QColor &normal, const QColor &active);
    void setUsable(bool usable);
    bool isUsable() const { return m_usable; }
    void setState(int state);
    int state() const { return m_state; }
    bool isSelected() const { return m_state == Selected; }
    // Whether the screen point lies in the button's square (moved one pixel
    // right and down).
    bool containsGlobal(const QPoint &globalPos) const;
    int type() const { return m_type; }

signals:
    void sigClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;

private:
    int side() const;

    int m_type = 0;
    QString m_imageName;
    bool m_pressed = false;
    int m_savedState = Normal;
    int m_state = Normal;
    bool m_usable = true;
    QColor m_normalColor;
    QColor m_activeColor;
};
