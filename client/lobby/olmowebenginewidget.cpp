#include "olmowebenginewidget.h"

#include "agoracontroller.h"
#include "log/tavrolog.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

OlmoWebEngineWidget::OlmoWebEngineWidget(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("OlmoWebEngineWidget"));
    setWindowTitle(title);
    resize(1280, 800);

    auto *name = new QLabel(QStringLiteral("Orbi"), this);
    name->setObjectName(QStringLiteral("lbName"));
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("font-size:40px;font-weight:bold;color:#4f7cff;"));
    auto *notice = new QLabel(QStringLiteral("大厅页面尚未提供"), this);
    notice->setObjectName(QStringLiteral("lbNotice"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setStyleSheet(QStringLiteral("font-size:16px;color:#666666;"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(name);
    layout->addWidget(notice);
    layout->addStretch();

    // The "page" is ready at once; report it from the event loop, as a real
    // page load would, so that receivers connected after construction hear it.
    QTimer::singleShot(0, this, &OlmoWebEngineWidget::finishLoading);
}

OlmoWebEngineWidget::~OlmoWebEngineWidget()
{
    AgoraController::releaseInstance();
}

void OlmoWebEngineWidget::finishLoading()
{
    show();
    TLOG_INFO(QStringLiteral("start page loaded"));
    emit sigLoadFinished(this);
}

void OlmoWebEngineWidget::slotMsgRe(const QString &message)
{
    if (message != QLatin1String("showMax")) {
        // "ugee" asks for the pen-tablet console, which this build lacks.
        TLOG_INFO(QStringLiteral("ignored message from a later launch: %1").arg(message));
        return;
    }
    setWindowState(windowState() & ~Qt::WindowMinimized);
    showNormal();
    raise();
    activateWindow();
    TLOG_INFO(QStringLiteral("show max"));
}
