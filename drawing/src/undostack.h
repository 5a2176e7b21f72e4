#pragma once

#include "stepaction.h"

#include <QObject>

#include <memory>
#include <vector>

// The page history: undoing runs the newest step and files its reverse for
// redo, redoing the other way round. Owns every step in both lists.
class UndoStack : public QObject
{
    Q_OBJECT
public:
    UndoStack();
    ~UndoStack() override;

    // A new change makes the undone ones unreachable: the redo list is emptied.
    void push(std::unique_ptr<StepAction> action);
    void undo();
    void redo();
    // Empties both lists and reports the counts.
    void clear();
    // Drops a step that is still in the undo list, e.g. that of a stroke thrown
    // away before it ended; a step no longer there is left alone.
    void discard(const StepAction *action);

    int undoCount() const { return int(m_undo.size()); }
    int redoCount() const { return int(m_redo.size()); }

signals:
    void onItemChanged(int undoStackCount, int redoStackCount);

private:
    using Steps = std::vector<std::unique_ptr<StepAction>>;
    // Runs the newest step of `from` and files its reverse in `to`.
    void runNewest(Steps &from, Steps &to);
    void announce();

    Steps m_undo;
    Steps m_redo;
};
