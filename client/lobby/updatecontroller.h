#pragma once

#include <QObject>

#include <memory>

class SegmentProbe;

// The client side of automatic updates. At start-up it tells whether the
// updater program is upgrading this installation right now.
class UpdateController : public QObject
{
    Q_OBJECT
public:
    static UpdateController *instance();

    explicit UpdateController(std::unique_ptr<SegmentProbe> probe, QObject *parent = nullptr);
    ~UpdateController() override;

    // True while the updater holds its shared-memory segment. A segment left
    // behind by an updater that died is removed, logged, and does not count.
    bool isUpdaterRunning();

    // The updater creates a one-byte segment under this key while it runs.
    static const QString kUpdaterSegmentKey;

private:
    std::unique_ptr<SegmentProbe> m_probe;
};
