#include "demowindow.h"

#include <nyDraw/drawpanel.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>
#include <nyDraw/shapepropertyid.h>
#include <nyDraw/shapetype.h>

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

struct Tool
{
    const char *name;
    int status;
};

const Tool tools[] = {
    {"Pen", ShapeTypeLines},
    {"Highlighter", ShapeTypeHighLighter},
    {"Line", ShapeTypeLine},
    {"Rectangle", ShapeTypeRectangle},
    {"Ellipse", ShapeTypeEllipse},
    {"Triangle", ShapeTypeTriangle},
    {"Text", ShapeTypeText},
    {"Select", PenStatusSelect},
    {"Eraser", PenStatusEraser},
    {"Area eraser", PenStatusAreaEraser},
    {"Delete", PenStatusDeleteUnderPointer},
};

} // namespace

DemoWindow::DemoWindow(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("nyDraw demo"));
    auto *layout = new QVBoxLayout(this);
    // Tools on one row, what acts on the drawing on the next: the window
    // stays narrower than a 1280-pixel screen.
    auto *toolRow = new QHBoxLayout;
    auto *actionRow = new QHBoxLayout;
    layout->addLayout(toolRow);
    layout->addLayout(actionRow);

    auto *panel = new DrawPanel(this);
    // A white page: it also fixes the rectangle points are normalised in, and
    // the panel keeps the page's size.
    QImage page(1024, 640, QImage::Format_RGB32);
    page.fill(Qt::white);
    panel->setBackgroundImage(page, 0, 0);
    panel->setFixedSize(page.size());
    panel->setCurrentUserId(QStringLiteral("demo"));
    panel->setPage(QStringLiteral("page-1"));
    layout->addWidget(panel);
    auto *status = new QLabel(QStringLiteral("Draw with the mouse."));
    // One line that never widens the window, however long the report.
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    status->setWordWrap(false);
    layout->addWidget(status);

    for (const Tool &tool : tools) {
        auto *button = new QPushButton(QString::fromLatin1(tool.name));
        button->setCheckable(true);
        button->setAutoExclusive(true);
        button->setChecked(tool.status == ShapeTypeLines);
        const auto status = DrawingPenStatus(tool.status);
        QObject::connect(button, &QPushButton::clicked, panel, [panel, status] { panel->setPenStatus(status); });
        toolRow->addWidget(button);
    }
    toolRow->addStretch();
    auto *colour = new QPushButton(QStringLiteral("Colour"));
    QObject::connect(colour, &QPushButton::clicked, panel, [panel, this] {
        const QColor chosen = QColorDialog::getColor(Qt::black, this);
        if (chosen.isValid()) {
            panel->setPenColor(chosen);
            panel->setTextColor(chosen);
        }
    });
    actionRow->addWidget(colour);
    auto *width = new QSpinBox;
    width->setRange(1, 40);
    width->setValue(2);
    QObject::connect(width, QOverload<int>::of(&QSpinBox::valueChanged), panel, &DrawPanel::setPenWidth);
    actionRow->addWidget(width);
    auto *undo = new QPushButton(QStringLiteral("Undo"));
    auto *redo = new QPushButton(QStringLiteral("Redo"));
    auto *clear = new QPushButton(QStringLiteral("Clear"));
    clear->setObjectName(QStringLiteral("clear"));
    undo->setEnabled(false);
    redo->setEnabled(false);
    QObject::connect(undo, &QPushButton::clicked, panel, &DrawPanel::undo);
    QObject::connect(redo, &QPushButton::clicked, panel, &DrawPanel::redo);
    QObject::connect(clear, &QPushButton::clicked, panel, &DrawPanel::clearShapes);
    QObject::connect(panel, &DrawPanel::onUndoRedoExecuted, this, [undo, redo](int undoCount, int redoCount) {
        undo->setEnabled(undoCount > 0);
        redo->setEnabled(redoCount > 0);
    });
    actionRow->addWidget(undo);
    actionRow->addWidget(redo);
    actionRow->addWidget(clear);
    actionRow->addStretch();

    QObject::connect(panel, &DrawPanel::onLocalDrawingEnd, status, [status](LogicalShape *shape, PointData point) {
        status->setText(QStringLiteral("Shape %1 of type %2 ended at (%3, %4) of the page, %5 points.")
                            .arg(shape->id())
                            .arg(shape->shapeType())
                            .arg(double(point.x()), 0, 'f', 3)
                            .arg(double(point.y()), 0, 'f', 3)
                            .arg(shape->pointCount()));
    });
    QObject::connect(panel, &DrawPanel::onLocalShapeErased, status, [status](QStringList &ids) {
        status->setText(QStringLiteral("Erased %1 shape(s).").arg(ids.size()));
    });
    QObject::connect(panel, &DrawPanel::onLocalShapeReverted, status, [status](QStringList &ids) {
        status->setText(QStringLiteral("Brought back %1 shape(s).").arg(ids.size()));
    });
    QObject::connect(panel, &DrawPanel::onLocalShapePropertyChanged, status, [status](QString payload) {
        QString userId;
        QString pageId;
        QStringList shapeIds;
        int propertyId = -1;
        QVariant value;
        if (!ShapeDataConverter::fromShapeProperty(payload, userId, pageId, shapeIds, propertyId, value))
            return;
        QString shown = value.toString().simplified().left(80);
        if (propertyId == PropertyTransform) {
            const QTransform t = value.value<QTransform>();
            shown = QStringLiteral("a move by (%1, %2) of the page").arg(t.dx(), 0, 'f', 3).arg(t.dy(), 0, 'f', 3);
        }
        status->setText(
            QStringLiteral("Property %1 of %2 shape(s) changed: %3.").arg(propertyId).arg(shapeIds.size()).arg(shown));
    });
}
