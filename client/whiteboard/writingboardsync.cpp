/*
 * Adapts a WritingSynchronizer for the main panel to the MainBoardSync interface. Calls go
 * straight through to it, and its sigSynced is emitted again as this object's own, so users of the
 * interface need not know the inner type.
 */
#include "writingboardsync.h"

#include "writingsynchronizer.h"

WritingBoardSync::WritingBoardSync(DrawPanel *panel, const WritingSyncContext &context, QObject *parent)
    : MainBoardSync(parent)
    , m_synchronizer(std::make_unique<WritingSynchronizer>(panel, WritingSynchronizer::MainPanel, nullptr, context))
{
    connect(m_synchronizer.get(), &WritingSynchronizer::sigSynced, this, &MainBoardSync::sigSynced);
}

// Defined here because deleting the synchroniser needs its full type, which the header only
// declares.
WritingBoardSync::~WritingBoardSync() = default;

void WritingBoardSync::setPage()
{
    m_synchronizer->setPage();
}

void WritingBoardSync::sync()
{
    m_synchronizer->sync();
}

void WritingBoardSync::reSync()
{
    m_synchronizer->reSync();
}

void WritingBoardSync::loadLocal()
{
    m_synchronizer->loadLocal();
}

bool WritingBoardSync::isSynced() const
{
    return m_synchronizer->isSynced();
}

void WritingBoardSync::sendPointerPosition(const QPointF &point)
{
    m_synchronizer->sendPointerPosition(point);
}

void WritingBoardSync::removePointer()
{
    m_synchronizer->removePointer();
}

void WritingBoardSync::peerGone()
{
    m_synchronizer->peerGone();
}

void WritingBoardSync::linkLost()
{
    m_synchronizer->linkLost();
}

void WritingBoardSync::peerBack()
{
    m_synchronizer->peerBack();
}
