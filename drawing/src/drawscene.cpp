#include "drawscene.h"

#include "textedit.h"
#include "undostack.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapeoperatecontroller.h>

DrawScene::DrawScene(QObject *parent)
    : QGraphicsScene(parent)
    , m_textFont(TextData().textFont())
    , m_undoStack(std::make_unique<UndoStack>())
    , m_textEdit(std::make_unique<TextEdit>())
{
    // Qt deepens its index with the number of items as if they were points:
    // on a board of thousands of strokes each would lie in hundreds of cells,
    // and indexing the board would hold the GUI thread for a second. A
    // thousand cells keep a stroke in a few.
    setBspTreeDepth(10);
    connect(m_undoStack.get(), &UndoStack::onItemChanged, this, &DrawScene::onUndoRedoExecuted);
    connect(m_textEdit.get(), &TextEdit::sigTextChanged, this, &DrawScene::onLocalShapeTextChanged);
    connect(m_textEdit.get(), &TextEdit::sigTextInputFinish, this, &DrawScene::onTextInputFinish);
}

DrawScene::~DrawScene()
{
    dropRegionSelector();
    dropEraserPath();
    if (m_textEdit->scene() == this)
        removeItem(m_textEdit.get());
    // The shown page's shapes are items and page records at once: their page deletes them.
    detachShownPage();
}

bool DrawScene::isDrawingStatus() const
{
    return int(m_penStatus) >= ShapeTypeLine && int(m_penStatus) <= 4094;
}

void DrawScene::setPenStatus(DrawingPenStatus type)
{
    m_penStatus = type;
    dropRegionSelector();
}

void DrawScene::setPenColor(QColor color)
{
    if (m_penStatus == DrawingPenStatus(ShapeTypeHighLighter))
        m_highlighterColor = color;
    else
        m_penColor = color;
}

void DrawScene::setPenWidth(int penWidth)
{
    if (m_penStatus == DrawingPenStatus(ShapeTypeHighLighter))
        m_highlighterWidth = float(penWidth);
    else
        m_penWidth = float(penWidth);
}

void DrawScene::setTextFont(QFont font)
{
    m_textFont = font;
}

void DrawScene::setTextColor(QColor color)
{
    m_textColor = color;
}

void DrawScene::undo()
{
    m_undoStack->undo();
}

void DrawScene::redo()
{
    m_undoStack->redo();
}

void DrawScene::resetUndoRedo()
{
    m_undoStack->clear();
}

void DrawScene::forgetShape(LogicalShape *shape)
{
    m_selectedShapes.removeAll(shape);
    if (m_textEdit->isEditing(shape))
        m_textEdit->detach();
}

bool DrawScene::mayDelete(LogicalShape *shape) const
{
    return !m_shapeController || m_shapeController->canDelete(shape);
}

void DrawScene::clearShapes()
{
    if (!m_currentPage || m_currentPage->shapeCount() == 0)
        return;
    // A stroke's shape may survive the clear, protected: its stroke must not
    // stay open on a shape the scene lets go of.
    endOpenStroke();
    // The box being typed into goes with the page, unless it may not go.
    LogicalShape *typedInto = m_textEdit->editingShape();
    if (typedInto && !mayDelete(typedInto))
        m_textEdit->putBack();
    else
        m_textEdit->cancelEdit();
    QStringList ids;
    for (LogicalShape *shape : m_currentPage->logicalShapes()) {
        if (mayDelete(shape))
            ids.append(shape->id());
    }
    const QString pageId = m_currentPage->id();
    m_undoStack->push(std::make_unique<PageRevertAction>(this, pageId, ids));
    eraseShapes(ids, pageId, true);
    m_currentShape = nullptr;
    dropRegionSelector();
}

void DrawScene::eraseShape(const QString &shapeId, const QString &pageId, bool notify)
{
    LogicalPage *page = pageById(pageId);
    if (!page || !page->logicalShapeById(shapeId))
        return;
    takeOut(page, shapeId);
    if (notify) {
        QStringList ids {shapeId};
        emit onLocalShapeErased(ids);
    }
    recomputeExtent();
}

void DrawScene::eraseShapes(const QStringList &shapeIds, const QString &pageId, bool notify)
{
    LogicalPage *page = pageById(pageId);
    if (shapeIds.isEmpty() || !page)
        return;
    for (const QString &id : shapeIds)
        takeOut(page, id);
    if (notify) {
        QStringList ids = shapeIds;
        emit onLocalShapeErased(ids);
    }
    recomputeExtent();
}

void DrawScene::takeOut(LogicalPage *page, const QString &shapeId)
{
    LogicalShape *shape = page->logicalShapeById(shapeId);
    if (!shape)
        return;
    if (shape == m_currentShape && shape->status() != VisualShape::Finished) {
        shape->setStatus(VisualShape::Finished);
        shape->reserveGrowth(false);
        dropStroke();
    }
    page->remove(shapeId);
    shape->hide();
    // Neither the selection nor the editor keeps an erased shape: the editor
    // would show it again when it opens the next one.
    forgetShape(shape);
    // Only shapes kept in the scene can be restored; one of a page not shown has no owner left.
    if (shape->scene() != this) {
        if (shape == m_currentShape)
            m_currentShape = nullptr;
        delete shape;
        return;
    }
    dropErased(shapeId);
    m_erased.insert(shapeId, shape);
}

void DrawScene::dropErased(const QString &shapeId)
{
    LogicalShape *kept = m_erased.take(shapeId);
    if (!kept)
        return;
    if (kept == m_currentShape)
        m_currentShape = nullptr;
    forgetShape(kept);
    removeItem(kept);
    delete kept;
}

void DrawScene::revertShapes(const QStringList &shapeIds, const QString &pageId, bool notify)
{
    LogicalPage *page = pageById(pageId);
    if (shapeIds.isEmpty() || !page)
        return;
    // Only a shape erased from this very page comes back, and only once.
    for (const QString &id : shapeIds) {
        if (page != m_currentPage || page->logicalShapeById(id))
            continue;
        LogicalShape *shape = m_erased.take(id);
        if (!shape)
            continue;
        page->append(shape);
        // Its record left the save folder when it left the page.
        shape->setIsChanged(true);
        shape->show();
    }
    if (notify) {
        QStringList ids = shapeIds;
        emit onLocalShapeReverted(ids);
    }
}
