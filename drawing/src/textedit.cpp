#include "textedit.h"

#include "shapetext.h"

#include <nyDraw/logicalshape.h>
#include <nyDraw/shapetype.h>

#include <QCursor>
#include <QFocusEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

TextEdit::TextEdit()
{
    hide();
    setFlag(ItemIsFocusable);
    setTextInteractionFlags(Qt::TextEditorInteraction);
    setTabChangesFocus(true);
    setCursor(Qt::IBeamCursor);
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAnywhere);
    option.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    document()->setDefaultTextOption(option);
    setHtml(m_blankHtml);
    connect(document(), &QTextDocument::contentsChanged, this, &TextEdit::onTextChanged);
}

void TextEdit::startEdit(LogicalShape *shape)
{
    if (!shape || shape->shapeType() != ShapeTypeText || shape->pointCount() < 2)
        return;
    release();
    m_editingShape = shape;
    shape->setStatus(VisualShape::Editing);

    const QRectF box = shape->boundingRectTransformed();
    setPos(box.topLeft());
    setTextWidth(box.width());
    setFont(shape->textFont());
    setDefaultTextColor(shape->textColor());
    setPlainText(shape->text());
    if (!shape->text().isEmpty()) {
        QTextCursor cursor = textCursor();
        cursor.movePosition(QTextCursor::End);
        setTextCursor(cursor);
    }
    show();
    shape->hide();
    setFocus(Qt::OtherFocusReason);
}

void TextEdit::release()
{
    if (!m_editingShape)
        return;
    m_editingShape->setStatus(VisualShape::Finished);
    m_editingShape->show();
    m_editingShape = nullptr;
}

void TextEdit::finishEdit()
{
    // Released before the report: its receiver may hide the editor, which
    // takes the focus away and must not end the same input a second time.
    if (LogicalShape *shape = m_editingShape) {
        m_editingShape = nullptr;
        emit sigTextInputFinish(shape, toPlainText());
    }
    setHtml(m_blankHtml);
    hide();
}

void TextEdit::cancelEdit()
{
    if (!m_editingShape)
        return;
    setPlainText(QString());
    hide();
}

void TextEdit::putBack()
{
    release();
    setHtml(m_blankHtml);
    hide();
}

void TextEdit::detach()
{
    m_editingShape = nullptr;
    setHtml(m_blankHtml);
    hide();
}

bool TextEdit::isEditing(const LogicalShape *shape) const
{
    return m_editingShape && shape && m_editingShape->id() == shape->id();
}

bool TextEdit::contains(const QPointF &point) const
{
    const QRectF area(pos(), boundingRect().size());
    return point.x() >= area.left() && point.x() <= area.right() && point.y() >= area.top()
        && point.y() <= area.bottom();
}

void TextEdit::onTextChanged()
{
    if (!m_editingShape)
        return;
    const QString text = toPlainText();
    if (m_editingShape->text() == text)
        return;
    m_editingShape->setText(text);
    fitTextBox(m_editingShape);
    // Saved as it is typed, not only when input ends.
    m_editingShape->setIsChanged(true);
    emit sigTextChanged(m_editingShape, text);
}

void TextEdit::focusOutEvent(QFocusEvent *event)
{
    QGraphicsTextItem::focusOutEvent(event);
    // Hiding the editor takes its focus too, without ending the input; so do
    // the window losing activation and the editor's own context menu.
    const Qt::FocusReason reason = event->reason();
    if (isVisible() && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        finishEdit();
}
