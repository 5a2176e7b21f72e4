/*
 * Shows the page number and total and turns clicks, Enter and loss of focus into signals. The
 * owner answers by calling setPageInfo, so the bar shows what was really set. Numbers are 1-based
 * on the bar and 0-based in sigSetActivePage.
 */
#include "olmodocumentstatuswidget.h"

#include "documentresources.h"
#include "ui_olmodocumentstatuswidget.h"
#include "util/screenscale.h"

#include <QEvent>
#include <QIntValidator>

OlmoDocumentStatusWidget::OlmoDocumentStatusWidget(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::OlmoDocumentStatusWidget>())
{
    ensureDocumentResources();
    m_ui->setupUi(this);
    m_ui->pageEdit->setStyleSheet(
        QStringLiteral("QLineEdit{color:#ffffff;font-weight:600;background:transparent;border:none;"
                       "font-family:\"Microsoft YaHei\";font-size:%1px;}")
            .arg(scaledHeight(12)));
    // QLineEdit reports Enter only for text its validator accepts. The filter also catches the
    // edit losing focus, so a number typed before clicking elsewhere counts too.
    m_ui->pageEdit->installEventFilter(this);
    connect(m_ui->btnPrev, &QPushButton::clicked, this, &OlmoDocumentStatusWidget::sigPre);
    connect(m_ui->btnNext, &QPushButton::clicked, this, &OlmoDocumentStatusWidget::sigNext);
    connect(m_ui->pageEdit, &QLineEdit::returnPressed, this, &OlmoDocumentStatusWidget::onEditFinished);
}

OlmoDocumentStatusWidget::~OlmoDocumentStatusWidget() = default;

void OlmoDocumentStatusWidget::setPageInfo(int current, int total)
{
    m_currentPage = current;
    m_ui->pageEdit->setValidator(new QIntValidator(1, total, m_ui->pageEdit));
    m_ui->pageEdit->setText(QString::number(current));
    m_ui->totalLabel->setText(QString::number(total));
}

// Also a reset: both buttons end up disabled and the numbers 0 of 0, whatever allowed is. The
// caller has to enable them and set the page again.
void OlmoDocumentStatusWidget::setTurningAllowed(bool allowed)
{
    m_ui->btnPrev->setEnabled(false);
    m_ui->btnNext->setEnabled(false);
    setPageInfo(0, 0);
    m_ui->btnPrev->setVisible(allowed);
    m_ui->btnNext->setVisible(allowed);
    m_ui->pageEdit->setReadOnly(!allowed);
}

void OlmoDocumentStatusWidget::setPrevEnabled(bool enabled)
{
    m_ui->btnPrev->setEnabled(enabled);
}

void OlmoDocumentStatusWidget::setNextEnabled(bool enabled)
{
    m_ui->btnNext->setEnabled(enabled);
}

void OlmoDocumentStatusWidget::setEditEnabled(bool enabled)
{
    m_ui->pageEdit->setEnabled(enabled);
}

// Reads the total back from its label. With a total of 10, typing 3 emits 2, while 0 or 12 emits
// nothing. An empty edit falls back to the current page, which after a reset is 0 and so emits
// nothing.
void OlmoDocumentStatusWidget::onEditFinished()
{
    int page = m_currentPage;
    const QString text = m_ui->pageEdit->text();
    if (!text.isEmpty())
        page = int(text.toUInt()); // no number reads as 0
    const int total = m_ui->totalLabel->text().toInt();
    if (page >= 1 && page <= total)
        emit sigSetActivePage(page - 1);
    // After Enter this loses the focus, which checks the page once more.
    m_ui->pageEdit->clearFocus();
}

void OlmoDocumentStatusWidget::on_pageEdit_editingFinished() { }

void OlmoDocumentStatusWidget::on_pageEdit_textChanged(const QString &) { }

bool OlmoDocumentStatusWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->pageEdit && event->type() == QEvent::FocusOut)
        onEditFinished();
    // The event is passed on, so the edit still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

void OlmoDocumentStatusWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize button(scaledWidth(28), scaledHeight(28));
    // In unscaled units the previous button covers 0 to 28, the number box 31 to 111 and next 114
    // to 142. Inside the box, 37 for the edit, 6 for label_2 and 37 for the total make up its 80.
    m_ui->btnPrev->setGeometry(QRect(QPoint(0, 0), button));
    m_ui->btnNext->setGeometry(QRect(QPoint(scaledWidth(114), 0), button));
    m_ui->widget->setGeometry(scaledWidth(31), 0, scaledWidth(80), scaledHeight(28));
    m_ui->pageEdit->setGeometry(0, 0, scaledWidth(37), scaledHeight(28));
    m_ui->label_2->setGeometry(scaledWidth(37), scaledHeight(9), scaledWidth(6), scaledHeight(11));
    m_ui->totalLabel->setGeometry(scaledWidth(43), 0, scaledWidth(37), scaledHeight(28));
}
