#include "extensiabledrawingmanager.h"

#include "commandadapteragora.h"
#include "commandsubject.h"
#include "extensiabledrawing.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"

#include <nyDraw/handwrtingdevice.h>

#include <QColor>
#include <QPointF>
#include <QWidget>

namespace {

const QString mousePress = QStringLiteral("mousePress");
const QString mouseMove = QStringLiteral("mouseMove");
const QString mouseRelease = QStringLiteral("mouseRelease");

QColor laserColor()
{
    static const QColor color(QStringLiteral("#4645FF"));
    return color;
}

} // namespace

ExtensiableDrawingManager::ExtensiableDrawingManager(QObject *parent, SessionInfo *session,
                                                     CommandAdapterAgora *adapter)
    : QObject(parent)
    , m_session(session)
    , m_adapter(adapter)
{ }

// The drivers go with the manager's children.
ExtensiableDrawingManager::~ExtensiableDrawingManager() = default;

void ExtensiableDrawingManager::attach(ExtensiableDrawing *driver)
{
    if (!driver)
        return;
    driver->setParent(this);
    m_drivers.append(driver);
    connect(driver, &ExtensiableDrawing::sigDriveStatus, this, &ExtensiableDrawingManager::onDriveStatus);
}

void ExtensiableDrawingManager::setHandWrtingDevice(HandWrtingDevice *device)
{
    if (m_device) {
        for (ExtensiableDrawing *driver : qAsConst(m_drivers))
            disconnectPoints(driver);
    }
    if (m_panel)
        disconnect(m_panel, &QObject::destroyed, this, nullptr);
    m_device = device;
    m_panel = dynamic_cast<QWidget *>(device);
    if (!m_device)
        return;
    // A panel that goes without being taken back must not be called again.
    if (m_panel)
        connect(m_panel, &QObject::destroyed, this, [this] { setHandWrtingDevice(nullptr); });
    for (ExtensiableDrawing *driver : qAsConst(m_drivers)) {
        m_device->registerExtensiableDrawing(driver->manufacturer(), driver->version());
        connectPoints(driver);
    }
}

void ExtensiableDrawingManager::connectPoints(ExtensiableDrawing *driver)
{
    connect(driver, &ExtensiableDrawing::sigHandleDown, this, &ExtensiableDrawingManager::onHandleDown);
    connect(driver, &ExtensiableDrawing::sigHandleMove, this, &ExtensiableDrawingManager::onHandleMove);
    connect(driver, &ExtensiableDrawing::sigHandleUp, this, &ExtensiableDrawingManager::onHandleUp);
    connect(driver, &ExtensiableDrawing::sigLaserMove, this, &ExtensiableDrawingManager::onLaserMove);
}

void ExtensiableDrawingManager::disconnectPoints(ExtensiableDrawing *driver)
{
    disconnect(driver, &ExtensiableDrawing::sigHandleDown, this, &ExtensiableDrawingManager::onHandleDown);
    disconnect(driver, &ExtensiableDrawing::sigHandleMove, this, &ExtensiableDrawingManager::onHandleMove);
    disconnect(driver, &ExtensiableDrawing::sigHandleUp, this, &ExtensiableDrawingManager::onHandleUp);
    disconnect(driver, &ExtensiableDrawing::sigLaserMove, this, &ExtensiableDrawingManager::onLaserMove);
}

void ExtensiableDrawingManager::setMouseMode(bool on)
{
    m_mouseMode = on;
}

void ExtensiableDrawingManager::onMappingAreaChanged(QRect rect)
{
    TLOG_KEY(QStringLiteral("HandWritting mapping rect changed, rect: %1,%2,%3,%4")
                 .arg(rect.left())
                 .arg(rect.top())
                 .arg(rect.width())
                 .arg(rect.height()));
    for (ExtensiableDrawing *driver : qAsConst(m_drivers))
        driver->setMappingArea(rect);
}

void ExtensiableDrawingManager::onVerticalChanged(bool b)
{
    m_vertical = b;
    for (ExtensiableDrawing *driver : qAsConst(m_drivers))
        driver->setVertical(b);
}

void ExtensiableDrawingManager::onDriveStatus(int state)
{
    m_lastState = state;
    TLOG_INFO(QStringLiteral("HandWritting connect status changed, status: %1").arg(state));
    emit sigDriveStatus(state);
    // An unplugged pen leaves no pointer behind.
    if (state == 0 && m_device)
        m_device->removeLaserPointer(userId());
}

void ExtensiableDrawingManager::onHandleDown(QString manufacturer, QString version, float x, float y, float pressure)
{
    if (m_device && !m_mouseMode)
        m_device->onHandleDown(manufacturer, version, x, y, pressure);
    emit sigRecvPoint(manufacturer, version, mousePress, x, y, pressure);
}

void ExtensiableDrawingManager::onHandleMove(QString manufacturer, QString version, float x, float y, float pressure)
{
    if (m_device && !m_mouseMode)
        m_device->onHandleMove(manufacturer, version, x, y, pressure);
    emit sigRecvPoint(manufacturer, version, mouseMove, x, y, pressure);
}

void ExtensiableDrawingManager::onHandleUp(QString manufacturer, QString version, float x, float y, float pressure)
{
    if (m_device && !m_mouseMode)
        m_device->onHandleUp(manufacturer, version, x, y, pressure);
    emit sigRecvPoint(manufacturer, version, mouseRelease, x, y, pressure);
}

void ExtensiableDrawingManager::onLaserMove(double x, double y, int pressure)
{
    if (!m_device || !m_panel || m_drivers.isEmpty())
        return;
    const QRect area = m_drivers.first()->mappingArea();
    const QRect panel = m_panel->rect();
    // A panel without a size has no place for the pointer.
    if (panel.width() <= 0 || panel.height() <= 0)
        return;
    const double px = (area.width() * x + area.left()) / panel.width();
    const double py = (area.height() * y + area.top()) / panel.height();
    QPointF point(px, py);
    m_device->laserPointerMove(userId(), point, laserColor(), false);

    const SessionData *data = session()->data();
    if (pressure != 0 || !data || !data->isTeacher())
        return;
    // Straight to the adapter: the pointer also goes out in the recording room.
    if (CommandAdapterAgora *commands = adapter()) {
        commands->sendCommand(data->miniBoardOpen ? kMiniBoardPointerModule : kPointerModule, kPointerAction,
                              QStringLiteral("%1,%2").arg(QString::number(px, 'g', 6), QString::number(py, 'g', 6)));
    }
}

SessionInfo *ExtensiableDrawingManager::session() const
{
    return m_session ? m_session : SessionInfo::instance();
}

CommandAdapterAgora *ExtensiableDrawingManager::adapter() const
{
    return m_adapter ? m_adapter : CommandSubject::instance()->adapter();
}

QString ExtensiableDrawingManager::userId() const
{
    const SessionData *data = session()->data();
    return data ? data->userId : QString();
}
