#include "undostack.h"

#include <algorithm>

UndoStack::UndoStack() = default;
UndoStack::~UndoStack() = default;

void UndoStack::push(std::unique_ptr<StepAction> action)
{
    if (!action)
        return;
    m_undo.push_back(std::move(action));
    m_redo.clear();
    announce();
}

void UndoStack::undo()
{
    runNewest(m_undo, m_redo);
}

void UndoStack::redo()
{
    runNewest(m_redo, m_undo);
}

void UndoStack::runNewest(Steps &from, Steps &to)
{
    if (from.empty())
        return;
    std::unique_ptr<StepAction> step = std::move(from.back());
    from.pop_back();
    step->execute();
    to.push_back(step->inverse());
    announce();
}

void UndoStack::clear()
{
    m_undo.clear();
    m_redo.clear();
    announce();
}

void UndoStack::discard(const StepAction *action)
{
    const auto it = std::find_if(m_undo.begin(), m_undo.end(),
                                 [action](const std::unique_ptr<StepAction> &step) { return step.get() == action; });
    if (it == m_undo.end())
        return;
    m_undo.erase(it);
    announce();
}

void UndoStack::announce()
{
    emit onItemChanged(undoCount(), redoCount());
}
