#include "updatecontroller.h"

#include "log/tavrolog.h"
#include "sysvsegmentprobe.h"

const QString UpdateController::kUpdaterSegmentKey
    = QStringLiteral("tcupdate_sharedmemory{6AE477CF-DFB8-48DD-AB08-49716A84A5F3}_student");

UpdateController *UpdateController::instance()
{
    static UpdateController controller(std::make_unique<SysVSegmentProbe>());
    return &controller;
}

UpdateController::UpdateController(std::unique_ptr<SegmentProbe> probe, QObject *parent)
    : QObject(parent)
    , m_probe(std::move(probe))
{ }

UpdateController::~UpdateController() = default;

bool UpdateController::isUpdaterRunning()
{
    switch (m_probe->stateOf(kUpdaterSegmentKey)) {
    case SegmentState::Held:
        return true;
    case SegmentState::StaleRemoved:
        TLOG_WARN(QStringLiteral("updater segment left by an updater that is gone; removed it"));
        return false;
    case SegmentState::StaleKept:
        TLOG_ERROR(QStringLiteral("updater segment left by an updater that is gone; could not remove it"));
        return false;
    case SegmentState::Absent:
        break;
    }
    return false;
}
