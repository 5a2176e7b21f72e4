/*
 * Draws a small bar with a rotate and a close button and passes their clicks on as signals,
 * turning or closing nothing itself. The owner reports the page's direction back through
 * setVertical, which only changes the button's pictures. Positions are recomputed from scaled
 * units on every resize.
 */
#include "olmodocumentoperate.h"

#include "documentresources.h"
#include "ui_olmodocumentoperate.h"
#include "util/screenscale.h"

#include <QPainter>

OlmoDocumentOperate::OlmoDocumentOperate(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::OlmoDocumentOperate>())
{
    ensureDocumentResources();
    m_ui->setupUi(this);
}

OlmoDocumentOperate::~OlmoDocumentOperate() = default;

void OlmoDocumentOperate::setVertical(bool vertical)
{
    m_vertical = vertical;
    // Upright, all three button states use the picture names ending in _2, such as
    // doc_rotate_btn_2.png.
    const QString suffix = vertical ? QStringLiteral("_2") : QString();
    m_ui->Rotate_Btn->setStyleSheet(
        QStringLiteral("QPushButton{border:none;border-image:url(:/images/document/doc_rotate_btn%1.png);}"
                       "QPushButton:hover{border-image:url(:/images/document/doc_rotate_hover_btn%1.png);}"
                       "QPushButton:disabled{border-image:url(:/images/document/doc_rotate_disable_btn%1.png);}")
            .arg(suffix));
}

void OlmoDocumentOperate::setRotateEnabled(bool enabled)
{
    m_ui->Rotate_Btn->setEnabled(enabled);
}

bool OlmoDocumentOperate::isRotateEnabled() const
{
    return m_ui->Rotate_Btn->isEnabled();
}

// setupUi connects this slot by its name, so it must keep matching the button's object name.
void OlmoDocumentOperate::on_Rotate_Btn_clicked()
{
    emit sig_Rotate_Btn_clicked();
}

void OlmoDocumentOperate::on_Close_Btn_clicked()
{
    emit sig_Close_Btn_clicked();
}

void OlmoDocumentOperate::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), QPixmap(QStringLiteral(":/images/document/doc_operate_back.png")));
}

void OlmoDocumentOperate::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize button(scaledWidth(20), scaledHeight(20));
    // Rotate covers 10 to 30 and close 44 to 64 in unscaled units.
    m_ui->Rotate_Btn->setGeometry(QRect(QPoint(scaledWidth(10), scaledHeight(4)), button));
    m_ui->Close_Btn->setGeometry(QRect(QPoint(scaledWidth(44), scaledHeight(4)), button));
}
