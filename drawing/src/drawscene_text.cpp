// Text input of the scene: opening text boxes in the editor, the box rule at
// the end of a drag, the end of input, and the text size that follows the
// width of the normalise rectangle.
#include "drawscene.h"

#include "numberlimits.h"
#include "shapetext.h"
#include "textedit.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>
#include <nyDraw/shapeoperatecontroller.h>

#include <algorithm>

void DrawScene::finishTextInput()
{
    if (m_textEdit->isVisible())
        m_textEdit->finishEdit();
}

void DrawScene::openInEditor(LogicalShape *shape)
{
    if (m_textEdit->scene() != this)
        addItem(m_textEdit.get());
    bringToFront(m_textEdit.get());
    m_textEdit->startEdit(shape);
}

bool DrawScene::startTextEdit(LogicalShape *shape)
{
    if (!shape || shape->shapeType() != ShapeTypeText || shape->userId() != m_currentUserId)
        return false;
    m_currentShape = shape;
    openInEditor(shape);
    return true;
}

bool DrawScene::editSelectedTextAt(const QPointF &position)
{
    for (int i = m_selectedShapes.size() - 1; i >= 0; --i) {
        LogicalShape *shape = m_selectedShapes.at(i);
        if (shape->shapeType() != ShapeTypeText || !shape->boundingRectTransformed().contains(position))
            continue;
        if (m_shapeController && !m_shapeController->canEdit(shape))
            continue;
        return startTextEdit(shape);
    }
    return false;
}

void DrawScene::adjustTextBox(LogicalShape *shape, PointData &end)
{
    if (!shape || shape->pointCount() == 0)
        return;
    const float width = float(m_normalizeRect.width());
    PointData first = shape->pointList().first();
    const float left = std::min(first.x(), end.x());
    float right = std::max(first.x(), end.x());
    const float top = std::min(first.y(), end.y());
    float bottom = std::max(first.y(), end.y());
    first.setPos(left, top);
    shape->replacePoint(0, first);
    // A click or a narrow drag still gives a box wide enough to type into;
    // the page's width serves as its right border.
    if (right - left < 0.02f * width) {
        const float wide = left + 0.2f * width;
        right = wide <= width ? wide : std::max(width, left + 0.02f * width);
    }
    // And high enough for a line: a flat box would show nothing.
    bottom = std::max(bottom, float(top + ShapeText::oneLineHeight(shape->textFont(), shape->penWidth())));
    end.setPos(right, bottom);
}

void DrawScene::onTextInputFinish(LogicalShape *shape, QString text)
{
    if (!shape)
        return;
    if (text.isEmpty()) {
        // An empty box goes for both sides; its stroke's undo step stays.
        eraseShape(shape->id(), shape->pageId(), true);
        return;
    }
    shape->setText(text);
    fitTextBox(shape);
    shape->setIsChanged(true);
    if (isInItsPage(shape))
        shape->show();
    shape->setStatus(VisualShape::Finished);
    // Only the box changed: the items repaint themselves, not the whole page.
    shape->update();
    emit onLocalShapeTextInputFinish(shape, text);
}

void DrawScene::setFontPixelRatio(double ratio)
{
    m_fontPixelRatio = ratio;
    resetFont();
}

void DrawScene::resetFont()
{
    // Less than a pixel would be no size at all: the font keeps the one it has.
    if (const int pixels = NumberLimits::textPixelSize(m_normalizeRect.width(), m_fontPixelRatio))
        m_textFont.setPixelSize(pixels);
}
