#include "robotdrivewin.h"

#include "log/tavrolog.h"

#include <QThread>

namespace {

int readUnsigned16(const unsigned char *bytes)
{
    return bytes[0] | bytes[1] << 8;
}

quint32 readUnsigned32(const unsigned char *bytes)
{
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 | quint32(bytes[3]) << 24;
}

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

RobotDriveWin::RobotDriveWin(RobotPenLibrary *library, QObject *parent, Wait wait)
    : ExtensiableDrawing(QStringLiteral("Robot"), QStringLiteral("1.0"), parent)
    , m_library(library)
    , m_wait(wait ? std::move(wait) : Wait([](int ms) { QThread::msleep(ms); }))
{
    m_library->GetInstance()->registerEventHandler(kEventHandlerKind, this);
}

RobotDriveWin::~RobotDriveWin()
{
    // No callback runs after this returns.
    m_library->DestroyInstance();
}

void RobotDriveWin::OpenDevice()
{
    RobotDeviceManager *manager = m_library->GetInstance();
    const int count = manager->deviceCount();
    const bool connected = manager->connectionStatus();
    if (count < 1 || connected) {
        TLOG_KEY(QStringLiteral("HandWritting-Robot openDevice failed, device count: %1, connect status: %2")
                     .arg(count)
                     .arg(connected ? 1 : 0));
        emit sigDriveStatus(0);
        return;
    }
    RobotDeviceInfo info {};
    manager->deviceInfo(0, info);
    manager->selectDevice(readUnsigned32(info.data() + kRobotDeviceIdOffset));
    const int result = manager->connectOpen();
    if (result != 0) {
        TLOG_KEY(QStringLiteral("HandWritting-Robot openDevice failed, ConnectOpen result: %1").arg(result));
        emit sigDriveStatus(0);
        return;
    }
    TLOG_KEY(QStringLiteral("HandWritting-Robot openDevice successed"));
    emit sigDriveStatus(1);
    // The tablet takes its switches only once it has settled.
    m_wait(kSettleMs);
    manager = m_library->GetInstance();
    manager->firstSwitch(1);
    manager->setting(kDeviceSetting);
}

void RobotDriveWin::onDeviceChanged(int status, int detail)
{
    Q_UNUSED(detail)
    TLOG_KEY(QStringLiteral("HandWritting-Robot USB status changed, status: %1 (1:out 0:in)").arg(status));
    if (status == 1)
        emit sigDriveStatus(0);
    else
        OpenDevice();
}

void RobotDriveWin::onDeviceMode(int mode)
{
    TLOG_KEY(QStringLiteral("HandWritting-Robot deviceMode callback, current mode: %1").arg(mode));
    if (mode == 1)
        return;
    RobotDeviceManager *manager = m_library->GetInstance();
    manager->secondSwitch(1);
    manager->setting(kDeviceSetting);
}

void RobotDriveWin::onOriginalPacket(const unsigned char *packet, int length)
{
    if (!packet || length < kRobotReportBytes) {
        if (!std::exchange(m_shortReportLogged, true))
            TLOG_ERROR(QStringLiteral("HandWritting-Robot report of %1 bytes dropped, a report has %2")
                           .arg(length)
                           .arg(kRobotReportBytes));
        return;
    }
    const int x = readUnsigned16(packet + 1);
    const int y = readUnsigned16(packet + 3);
    const int rawPressure = readUnsigned16(packet + 5);
    RobotDeviceManager *manager = m_library->GetInstance();
    const int width = manager->tabletWidth();
    const int height = manager->tabletHeight();
    // A tablet without a size has no place for any point.
    if (width <= 0 || height <= 0) {
        if (!std::exchange(m_noSizeLogged, true))
            TLOG_ERROR(QStringLiteral("HandWritting-Robot tablet size %1x%2, reports dropped").arg(width).arg(height));
        return;
    }
    // The tablet's rim reports stray points.
    if (x == 0 || x == width || y == 0 || y == height)
        return;
    if (skipPacket())
        return;

    const QRect area = mappingArea();
    const double across = double(width - x) / width;
    const double down = double(y) / height;
    const double along = double(x) / width;
    PenSample sample;
    // Lying across, the tablet's y axis runs along the panel and its x axis, reversed, down it.
    const bool vertical = isVertical();
    const double fx = vertical ? along : down;
    const double fy = vertical ? down : across;
    sample.x = float(area.width() * fx + area.left());
    sample.y = float(area.height() * fy + area.top());
    sample.fx = double(float(fx));
    sample.fy = double(float(fy));
    sample.rawPressure = rawPressure;
    sample.pressure = float(rawPressure / double(kFullPressure));

    const bool wasPressed = m_pressed;
    m_pressed = rawPressure > 0;
    if (!wasPressed && m_pressed) {
        sample.edge = PenSample::Down;
        TLOG_KEY(QStringLiteral("HandWritting-Robot callback point, press event, x: %1, y: %2, p: %3, "
                                "mappingRect: %4,%5,%6,%7, deviceSize: %8,%9")
                     .arg(number(sample.x), number(sample.y), number(sample.pressure))
                     .arg(area.left())
                     .arg(area.top())
                     .arg(area.width())
                     .arg(area.height())
                     .arg(width)
                     .arg(height));
    } else if (wasPressed) {
        sample.edge = m_pressed ? PenSample::Move : PenSample::Up;
    }
    deliver(sample);
}
