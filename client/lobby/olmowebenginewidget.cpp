#include "olmowebenginewidget.h"

#include "tavrolog.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

OlmoWebEngineWidget::OlmoWebEngineWidget(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("OlmoWebEngineWidget"));
    setWindowTitle(title);
    resize(1280, 800);

    auto *notice = new QLabel(QStringLiteral("Orbi\n\n大厅页面尚未提供"), this);
    notice->setObjectName(QStringLiteral("lbNotice"));
    notice->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(notice);

    // The "page" is ready at once; report it from the event loop, as a real
    // page load would, so that receivers connected after construction hear it.
    QTimer::singleShot(0, this, &OlmoWebEngineWidget::finishLoading);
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
