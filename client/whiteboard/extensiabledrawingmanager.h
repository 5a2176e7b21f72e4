#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class CommandAdapterAgora;
class ExtensiableDrawing;
class HandWrtingDevice;
class SessionInfo;
class QWidget;

// Between the pen tablet drivers and the whiteboard: hands the drivers the
// drawing area and the page orientation, feeds the pen strokes into one
// panel's pen input, moves the user's own pointer on that panel, sends the
// teacher's hovering pointer to the peer and relays the tablets' state. One
// per process, on the GUI thread.
class ExtensiableDrawingManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPointerModule = 16;
    static constexpr int kMiniBoardPointerModule = 17;
    static constexpr int kPointerAction = 9;

    // Neither the session nor the adapter is owned; null stands for the
    // process's own, looked up when needed.
    explicit ExtensiableDrawingManager(QObject *parent = nullptr, SessionInfo *session = nullptr,
                                       CommandAdapterAgora *adapter = nullptr);
    ~ExtensiableDrawingManager() override;

    // Takes the driver over (a null one is ignored) and relays its state. Its
    // points follow the panel: they connect at the next setHandWrtingDevice.
    void attach(ExtensiableDrawing *driver);
    // The pen-input part of a drawing panel, or null for none. The panel is
    // not owned; once it is destroyed, the manager holds none.
    void setHandWrtingDevice(HandWrtingDevice *device);
    // While set, the pen points without drawing.
    void setMouseMode(bool on);
    int lastState() const { return m_lastState; }

signals:
    void sigDriveStatus(int state);
    // Every pen touch ("mousePress"), move ("mouseMove") and lift ("mouseRelease").
    void sigRecvPoint(QString manufacturer, QString version, QString mouseType, float x, float y, float p);

public slots:
    void onMappingAreaChanged(QRect rect);
    void onVerticalChanged(bool b);
    void onHandleDown(QString manufacturer, QString version, float x, float y, float pressure);
    void onHandleMove(QString manufacturer, QString version, float x, float y, float pressure);
    void onHandleUp(QString manufacturer, QString version, float x, float y, float pressure);
    // x and y are fractions of the tablet surface.
    void onLaserMove(double x, double y, int pressure);

private:
    void onDriveStatus(int state);
    void connectPoints(ExtensiableDrawing *driver);
    void disconnectPoints(ExtensiableDrawing *driver);
    QString userId() const;
    SessionInfo *session() const;
    CommandAdapterAgora *adapter() const;

    HandWrtingDevice *m_device = nullptr;
    QPointer<QWidget> m_panel; // the device's widget
    QList<ExtensiableDrawing *> m_drivers; // children of the manager
    int m_lastState = 0;
    bool m_mouseMode = false;
    bool m_vertical = false;
    SessionInfo *const m_session;
    CommandAdapterAgora *const m_adapter;
};
