#pragma once

#include "widgets/boxshadowwidget.h"

#include <QColor>

#include <functional>

class QButtonGroup;

// The frame of the small popups beside the drawing toolbar and the title
// bars: a box in one colour with a pointer on its right edge, a soft shadow,
// a grid layout for square buttons, and a background colour that subclasses
// restyle their buttons with. Unless pinned it hides when the pointer leaves.
class PopupInterface : public BoxShadowWidget
{
    Q_OBJECT
public:
    explicit PopupInterface(QWidget *parent);

    void setBoxColor(const QColor &color);
    QColor boxColor() const { return m_boxColor; }
    virtual void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setPinned(bool pinned) { m_pinned = pinned; }
    bool isPinned() const { return m_pinned; }

    // Squares in a grid of columns x rows inside width x height, 5 pixels
    // apart and from the edges; the button with id i + j * columns goes to
    // column i, row j.
    static void arrangeButtons(QButtonGroup *group, int width, int height, int columns, int rows);

    // The outline paintEvent fills: the box inset by the shadow widths, with
    // a pointer 4 pixels wide whose tip lies on the right edge at a ninth of
    // the height.
    QPolygon boxOutline() const;

protected:
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    // The shadow that every toolbar popup casts round its content widget.
    void castToolbarShadow(QWidget *content);

    // The form of the button popups: `horizontalLayout` (margins 4, 0, 4, 2)
    // holding `content` with one checkable button per name, grouped under the
    // ids 0, 1, ... in name order. The popup takes formSize (scaled) and the
    // buttons are arranged in columns x rows; content casts the shadow.
    QButtonGroup *buildButtonGrid(const QString &formName, const QStringList &buttonNames, const QSize &formSize,
                                  int columns, int rows);
    // Gives each button of the group its picture ":/images/<imageName(id)>.png",
    // with the background colour behind it while hovered or checked.
    void restyleButtons(QButtonGroup *group, const std::function<QString(int id)> &imageName);

private:
    QColor m_boxColor;
    QColor m_backgroundColor;
    bool m_pinned = false;
};
