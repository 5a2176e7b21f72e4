/*
 * Shows a card with a picture for the teacher or student and a line of text whose link asks for
 * another try. It loads nothing itself: a click on the link leaves as sigClickLink, and the owner
 * decides what follows.
 */
#include "pageretrywidget.h"

#include "documentresources.h"
#include "ui_pageretrywidget.h"
#include "util/screenscale.h"

#include <QGraphicsDropShadowEffect>

PageRetryWidget::PageRetryWidget(bool isTeacher, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::PageRetryWidget>())
{
    ensureDocumentResources();
    m_ui->setupUi(this);
    // Lets the page show through around the inner card and under its shadow.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *shadow = new QGraphicsDropShadowEffect(m_ui->widget);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 40));
    shadow->setBlurRadius(50);
    m_ui->widget->setGraphicsEffect(shadow);

    m_ui->label->setPixmap(
        QPixmap(isTeacher ? QStringLiteral(":/images/retry_t.png") : QStringLiteral(":/images/retry_s.png")));
    const QString size = QString::number(scaledWidth(12));
    // %4 occurs twice and both get the size, as one arg call fills every marker.
    m_ui->label_2->setText(
        QStringLiteral("<html><head/><body style=\"font-family:%1\"><p><span style=\" font-size:%4px;"
                       "color:#666666;\">%2</span><a href=\"retry\"><span style=\" font-size:%4px;"
                       "text-decoration:none;color:#1917DC;\">%3</span></a></p></body></html>")
            .arg(QStringLiteral("Microsoft YaHei"), QStringLiteral("课件读取失败，"), QStringLiteral("请点击重试"),
                 size));
    connect(m_ui->label_2, &QLabel::linkActivated, this, &PageRetryWidget::sigClickLink);
}

PageRetryWidget::~PageRetryWidget() = default;

void PageRetryWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The fixed 10 pixels leave some room for the shadow. Within the 400 wide card, 46 + 308 + 46
    // centres the picture and 50 + 300 + 50 the text.
    m_ui->widget->setGeometry(QRect(QPoint(10, 10), scaledSize(400, 300)));
    m_ui->label->setGeometry(QRect(QPoint(scaledWidth(46), scaledHeight(22)), scaledSize(308, 224)));
    m_ui->label_2->setGeometry(QRect(QPoint(scaledWidth(50), scaledHeight(260)), scaledSize(300, 17)));
}
