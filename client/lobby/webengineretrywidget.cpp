#include "webengineretrywidget.h"

#include "lobbyresources.h"
#include "util/screenscale.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

WebEngineRetryWidget::WebEngineRetryWidget(QWidget *parent)
    : QWidget(parent)
    , m_labelLogo(new QLabel(this))
    , m_text(new QLabel(this))
{
    ensureLobbyResources();
    setObjectName(QStringLiteral("WebEngineRetryWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(680, 380);
    m_labelLogo->setObjectName(QStringLiteral("labelLogo"));
    m_labelLogo->setGeometry(110, 20, 450, 312);
    m_labelLogo->setStyleSheet(
        QStringLiteral("QLabel{border-image: url(:/images/%1);}").arg(QStringLiteral("retry_s.png")));
    m_labelLogo->setFixedSize(scaledQSize(QSize(308, 224)));

    m_text->setObjectName(QStringLiteral("labelText"));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setTextFormat(Qt::RichText);
    m_text->setText(QStringLiteral("<html><head/><body style=\"font-family:%1\"><p><span style=\" font-size:%2px;"
                                   "color:#000000;\">网络不给力，请检查后</span><a href=\"retry\"><span style=\" "
                                   "font-size:%3px;text-decoration:none;color:%4;\">重试</span></a></p></body></html>")
                        .arg(QStringLiteral("Microsoft YaHei"), QString::number(scaledWidth(12)),
                             QString::number(scaledWidth(12)), QStringLiteral("#FF892E")));
    connect(m_text, &QLabel::linkActivated, this, &WebEngineRetryWidget::slotRetry);
}

void WebEngineRetryWidget::slotRetry(const QString &)
{
    close();
    emit signalRetryLoad();
}

void WebEngineRetryWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRect(rect());
}

void WebEngineRetryWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize size = event->size();
    m_labelLogo->move((size.width() - m_labelLogo->width()) / 2, (size.height() - m_labelLogo->height()) / 2);
    m_text->setGeometry(0, m_labelLogo->geometry().bottom() + 1 + scaledHeight(15), size.width(),
                        m_text->sizeHint().height());
}
