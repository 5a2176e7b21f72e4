#include "writingboardsync.h"

#include "writingsynchronizer.h"

WritingBoardSync::WritingBoardSync(DrawPanel *panel, const WritingSyncContext &context, QObject *parent)
    : MainBoardSync(parent)
    , m_synchronizer(std::make_unique<WritingSynchronizer>(panel, WritingSynchronizer::MainPanel, nullptr, context))
{ }

WritingBoardSync::~WritingBoardSync() = default;

void WritingBoardSync::setPage()
{
    m_synchronizer->setPage();
}

void WritingBoardSync::sendPointerPosition(const QPointF &point)
{
    m_synchronizer->sendPointerPosition(point);
}

void WritingBoardSync::removePointer()
{
    m_synchronizer->removePointer();
}
