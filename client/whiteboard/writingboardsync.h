#pragma once

#include "mainboardsync.h"
#include "writingsynccontext.h"

#include <memory>

class DrawPanel;
class WritingSynchronizer;

// The main board's synchroniser as the document view drives it.
class WritingBoardSync : public MainBoardSync
{
    Q_OBJECT
public:
    // The panel is not owned and outlives the synchroniser.
    WritingBoardSync(DrawPanel *panel, const WritingSyncContext &context, QObject *parent = nullptr);
    ~WritingBoardSync() override;

    WritingSynchronizer *synchronizer() const { return m_synchronizer.get(); }

    void setPage() override;
    void sync() override;
    void reSync() override;
    void loadLocal() override;
    bool isSynced() const override;
    void sendPointerPosition(const QPointF &point) override;
    void removePointer() override;
    void peerGone() override;
    void linkLost() override;
    void peerBack() override;

private:
    std::unique_ptr<WritingSynchronizer> m_synchronizer;
};
