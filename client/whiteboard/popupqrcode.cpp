#include "popupqrcode.h"

#include "http/serviceconfig.h"
#include "http/tavrohttp.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"
#include "util/imageutils.h"
#include "util/screenscale.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QSvgWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// A room id may hold "|" or "&", which must not end or break the query.
QString queryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
} // namespace

PopupQRCode::PopupQRCode(QWidget *parent)
    : PopupInterface(parent)
    , m_now([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("PopupQRCode"));
    setWindowTitle(QStringLiteral("Form"));
    resize(278, 184);
    auto *outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout_2"));
    outer->setContentsMargins(4, 0, 4, 2);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("content"));
    outer->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(10);
    column->setContentsMargins(15, 15, 15, 18);
    auto *codeRow = new QHBoxLayout;
    codeRow->setObjectName(QStringLiteral("horizontalLayout"));
    codeRow->setSpacing(0);
    m_widget = new QSvgWidget(m_content);
    m_widget->setObjectName(QStringLiteral("widget"));
    m_widget->setStyleSheet(QStringLiteral("alignment:AlignCenter"));
    codeRow->addWidget(m_widget);
    column->addLayout(codeRow);
    m_label = new QLabel(QStringLiteral("微信扫描二维码，即可上传图片哟～"), m_content);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setFixedHeight(17);
    column->addWidget(m_label);

    m_label->setStyleSheet(QStringLiteral("font-size:%1px;font-family:\"%2\";font-weight:400;"
                                          "color:rgba(221,221,221,1);line-height:17px;")
                               .arg(dpiScaledWidth(12))
                               .arg(QStringLiteral("Microsoft YaHei")));
    m_label->adjustSize();
    m_widget->setFixedSize(dpiScaledQSize(QSize(120, 120)));
    adjustSize();
    castToolbarShadow(m_content);

    m_refresh = new QTimer(this);
    connect(m_refresh, &QTimer::timeout, this, &PopupQRCode::updateQR);
}

void PopupQRCode::setUsed(bool used)
{
    TLOG_KEY(QStringLiteral("Access"));
    m_used = used;
}

void PopupQRCode::showEvent(QShowEvent *event)
{
    PopupInterface::showEvent(event);
    const bool old = !m_codeTime.isValid() || m_codeTime.msecsTo(m_now()) > m_refreshPeriodMs;
    if (old || m_used)
        updateQR();
}

void PopupQRCode::updateQR()
{
    if (!isVisible()) {
        m_refresh->stop();
        emit sigShow(QString());
        return;
    }
    m_codeTime = m_now();
    m_used = false;
    const QString timeStamp = requestSignCode(m_codeTime);
    const QString token = makeRequestSign(timeStamp);
    const SessionData *session = SessionInfo::instance()->data();
    const QString roomId = session ? session->roomId : QString();
    const QString appId = ServiceConfig::appId();
    // The address up to its token is what the log may keep: the token would
    // let anyone who reads the log upload into this room.
    const QString withoutToken = ServiceConfig::uploadPageBase()
        + QStringLiteral("uploadImg?roomId=%1&appId=%2&timeStamp=%3")
              .arg(queryValue(roomId), queryValue(appId), timeStamp);
    m_address = withoutToken + QStringLiteral("&token=") + token;

    const QString note
        = QStringLiteral("roomId: %1, appId: %2, timeStamp: %3, url: %4").arg(roomId, appId, timeStamp, withoutToken);
    qDebug() << "updateQR:" << note;
    TLOG_KEY(note);

    m_svg = qrCodeSvg(m_address, kErrorCorrection, 1);
    if (m_svg.isEmpty())
        TLOG_ERROR(QStringLiteral("the upload address does not fit a QR code: %1").arg(withoutToken));
    m_widget->load(m_svg);
    m_refresh->start(m_refreshPeriodMs);
    emit sigShow(timeStamp);
}
