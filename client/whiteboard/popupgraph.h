#pragma once

#include "popupinterface.h"

// The shapes of the shape picker, by button id.
enum GraphType {
    GraphRectangle = 0,
    GraphCircle = 1,
    GraphTriangle = 2,
    GraphParallelogram = 3,
    GraphRhombus = 4,
    GraphRegularHexagon = 5,
    GraphCoordinate = 6,
    GraphLine = 7,
    GraphDottedLine = 8,
};
Q_DECLARE_METATYPE(GraphType)

// The shape picker: nine shapes, three to a row; a click hides the popup and
// announces the shape. The checked button is the last shape chosen.
class PopupGraph : public PopupInterface
{
    Q_OBJECT
public:
    explicit PopupGraph(QWidget *parent);

    int checkedType() const;
    void setBackgroundColor(const QColor &color) override;

signals:
    void sigGraphChanged(GraphType type);

private:
    QButtonGroup *m_group;
};
