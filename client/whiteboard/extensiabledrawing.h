#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <mutex>
#include <vector>

// One kind of pen tablet: turns what its library reports into whiteboard
// positions and pressures, and tells the pen tablet manager through its
// signals. Libraries report on threads of their own; what a driver hands to
// `deliver` there reaches the signals on the driver's own thread, in order,
// without a heap allocation per point.
class ExtensiableDrawing : public QObject
{
    Q_OBJECT
public:
    // One used report, ready for the signals.
    struct PenSample
    {
        enum Edge { Hover, Down, Move, Up };
        Edge edge = Hover;
        float x = 0; // in the mapping rectangle's coordinates
        float y = 0;
        float pressure = 0;
        double fx = 0; // fractions of the tablet surface, turned like x and y
        double fy = 0;
        int rawPressure = 0;
    };

    ExtensiableDrawing(const QString &manufacturer, const QString &version, QObject *parent = nullptr);
    ~ExtensiableDrawing() override;

    QString manufacturer() const { return m_manufacturer; }
    QString version() const { return m_version; }

    // The mapping rectangle and the orientation are set on the GUI thread and
    // read where the library reports.
    virtual void setMappingArea(const QRect &rect);
    QRect mappingArea() const;
    void setVertical(bool vertical);
    bool isVertical() const;

    // Thins the stream of reports: of three in a row, the third is used.
    bool skipPacket();

signals:
    void sigHandleDown(QString manufacturer, QString version, float x, float y, float pressure);
    void sigHandleMove(QString manufacturer, QString version, float x, float y, float pressure);
    void sigHandleUp(QString manufacturer, QString version, float x, float y, float pressure);
    void sigLaserMove(double x, double y, int pressure);
    // 1 opened, 0 unplugged or not opened.
    void sigDriveStatus(int state);

protected:
    // Any thread. On the driver's own thread the signals go out at once.
    void deliver(const PenSample &sample);
    bool event(QEvent *event) override;

private:
    void emitSample(const PenSample &sample);
    // Emits what other threads queued, in order.
    void drain();

    const QString m_manufacturer;
    const QString m_version;
    mutable std::mutex m_areaMutex;
    QRect m_mappingArea;
    bool m_vertical = false;
    int m_packetCounter = 0; // the reporting thread only

    std::mutex m_queueMutex;
    std::vector<PenSample> m_queued;
    bool m_wakePosted = false;
    // The driver's thread only; the batch keeps its capacity between passes.
    std::vector<PenSample> m_batch;
    bool m_draining = false;
};
