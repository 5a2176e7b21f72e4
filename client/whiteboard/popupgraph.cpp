/*
 * Shows the shapes as a grid of checkable buttons and reports the one clicked. A button's id, its
 * GraphType value and its index in both name tables are the same number, so all of them must
 * change together.
 */
#include "popupgraph.h"

#include <QAbstractButton>
#include <QButtonGroup>

namespace {
// Object name and picture of each shape, by GraphType.
const char *const kButtons[] = {"btnRectangle",      "btnCircle",     "btnTriangle", "btnParallelogram", "btnRhombus",
                                "btnRegularHexagon", "btnCoordinate", "btnLine",     "btnDottedLine"};
// Same order as kButtons: id 2 is GraphTriangle, "btnTriangle" and "triangle".
const char *const kImages[] = {"rectangle",      "circle",     "triangle", "parallelogram", "rhombus",
                               "regularHexagon", "coordinate", "line",     "dottedLine"};
} // namespace

PopupGraph::PopupGraph(QWidget *parent)
    : PopupInterface(parent)
{
    // Lets the type be carried by name through queued connections.
    qRegisterMetaType<GraphType>("GraphType");
    QStringList names;
    for (const char *name : kButtons)
        names << QLatin1String(name);
    m_group = buildButtonGrid(QStringLiteral("PopupGraph"), names, QSize(104, 94), 3, 3);
    m_group->button(GraphRectangle)->setChecked(true);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        hide();
        emit sigGraphChanged(GraphType(id));
    });
}

int PopupGraph::checkedType() const
{
    // QButtonGroup gives -1 when no button is checked.
    return m_group->checkedId();
}

void PopupGraph::setBackgroundColor(const QColor &color)
{
    PopupInterface::setBackgroundColor(color);
    restyleButtons(m_group, [](int id) { return QStringLiteral("graph/") + QLatin1String(kImages[id]); });
}
