#pragma once

#include <QGraphicsTextItem>
#include <QString>

class LogicalShape;

// The one in-place editor of the scene's text boxes. It lies over the text
// shape being edited, which stays hidden meanwhile, and copies every change of
// the typed text into that shape at once.
class TextEdit : public QGraphicsTextItem
{
    Q_OBJECT
public:
    TextEdit();

    // Opens a text shape that holds a box (two points or more); anything else is ignored.
    void startEdit(LogicalShape *shape);
    // Ends input: the open shape, if any, is reported with the typed text and released.
    void finishEdit();
    // Empties and hides the editor; the open shape stays attached.
    void cancelEdit();
    // Hands the open shape back as it is, shown, and hides the editor.
    void putBack();
    // Lets go of the open shape without touching it, e.g. because it was
    // erased or is about to be deleted, and hides the editor.
    void detach();
    bool isEditing(const LogicalShape *shape) const;
    LogicalShape *editingShape() const { return m_editingShape; }

    // Takes the point in scene coordinates: the editor's rectangle, borders included.
    bool contains(const QPointF &point) const override;

signals:
    void sigTextChanged(LogicalShape *shape, QString text);
    void sigTextInputFinish(LogicalShape *shape, QString text);

public slots:
    void onTextChanged();

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    void release();

    LogicalShape *m_editingShape = nullptr;
    const QString m_blankHtml = QStringLiteral("<html></html>");
};
