#include "popuprecordwidget.h"

#include "popupfader.h"
#include "popuppicture.h"
#include "recordingresources.h"
#include "util/screenscale.h"

#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// The hint under the failure text: a rich-text document as Qt writes one,
// %1 font, %2 first line, %3 second line, %4 font size.
const QString kHintDocument = QStringLiteral(
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
    "*{margin:0;padding:0;font-family:'%1';font-size:%4px;}\n"
    "</style></head><body>\n"
    "<p align=\"center\" style=\"-qt-block-indent:0; text-indent:0px;\"><span style=\" color:#000000;\">%2</span></p>\n"
    "<p align=\"center\" style=\"-qt-block-indent:0; text-indent:0px;\"><span style=\" color:#999999;\">%3</span></p>"
    "</body></html>");

QPoint scaledPoint(int x, int y)
{
    return QPoint(scaledWidth(x), scaledHeight(y));
}
} // namespace

PopupRecordWidget::PopupRecordWidget(QWidget *parent)
    : QWidget(parent)
{
    ensureRecordingResources();
    buildForm();
    // The popup covers its parent so that nothing under it takes a click.
    setAttribute(Qt::WA_NoMousePropagation);
    if (parent) {
        resize(parent->size());
        move(0, 0);
    }
    applyStyle();
    m_fader = new PopupFader(this, m_wgtContent);
    connect(m_pushButton, &QPushButton::clicked, this, [this] { emit sigClickLink(m_pageMode == SuccessPage); });
}

void PopupRecordWidget::buildForm()
{
    setObjectName(QStringLiteral("PopupRecordWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(737, 458);

    m_wgtContent = new QWidget(this);
    m_wgtContent->setObjectName(QStringLiteral("wgtContent"));
    m_wgtContent->setAttribute(Qt::WA_StyledBackground);
    m_wgtContent->setGeometry(180, 110, 300, 250);
    auto *layout = new QVBoxLayout(m_wgtContent);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_lblTitle = new QLabel(QStringLiteral("title"), m_wgtContent);
    m_lblTitle->setObjectName(QStringLiteral("lblTitle"));
    m_lblTitle->setFixedHeight(30);
    m_lblTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(m_lblTitle);
    m_widget = new QWidget(m_wgtContent);
    m_widget->setObjectName(QStringLiteral("widget"));
    m_widget->setAttribute(Qt::WA_StyledBackground);
    m_widget->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));
    layout->addWidget(m_widget);

    m_lblText = new QLabel(QStringLiteral("视频拼接失败！"), m_widget);
    m_lblText->setObjectName(QStringLiteral("lblText"));
    m_lblText->setGeometry(72, 80, 156, 18);
    m_lblText->setAlignment(Qt::AlignCenter);
    m_lblText->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));
    m_lblIcon = new QLabel(m_widget);
    m_lblIcon->setObjectName(QStringLiteral("lblIcon"));
    m_lblIcon->setGeometry(111, 5, 78, 70);
    m_lblIcon->setStyleSheet(QStringLiteral("background-color: rgba(255, 58, 115, 0);"));
    m_tootipLabel = new QLabel(QStringLiteral("点击按钮可查看视频片段，需自行完成剪辑。"), m_widget);
    m_tootipLabel->setObjectName(QStringLiteral("tootipLabel"));
    m_tootipLabel->setGeometry(30, 117, 240, 40);
    m_tootipLabel->setWordWrap(true);
    m_pushButton = new QPushButton(QStringLiteral("查看视频片段"), m_widget);
    m_pushButton->setObjectName(QStringLiteral("pushButton"));
    m_pushButton->setGeometry(100, 167, 100, 28);
    m_pushButton->setCursor(Qt::PointingHandCursor);
}

void PopupRecordWidget::applyStyle()
{
    m_wgtContent->setStyleSheet(
        QStringLiteral("QWidget#wgtContent{background-color:rgba(246,246,246,1);border-radius:4px;}"));
    m_wgtContent->setFixedSize(scaledSize(300, 250));

    m_lblText->setStyleSheet(QStringLiteral("QLabel{background:rgba(255,255,255,1);font-family:\"%1\";font-size:%2px;"
                                            "font-weight:400;line-height:17px;color:rgba(34,34,34,1)}")
                                 .arg(kUiFontFamily)
                                 .arg(scaledWidth(13)));
    m_lblText->setFixedSize(scaledWidth(156), scaledHeight(18));

    m_lblTitle->setStyleSheet(
        QStringLiteral("QLabel{background-color:%1;padding-left:15px;font-family:\"%2\";font-size:%3px;"
                       "font-weight:400;line-height:20px;border-top-left-radius:4px;border-top-right-radius:4px;"
                       "color:rgba(255,255,255,1)}")
            .arg(QStringLiteral("rgba(70, 69, 255, 255)"), kUiFontFamily, QString::number(scaledWidth(14))));
    m_lblTitle->setFixedSize(scaledSize(300, 30));

    m_widget->setFixedSize(scaledSize(300, 220));

    m_pushButton->setStyleSheet(
        QStringLiteral(
            "QPushButton{border-radius:2px;border:0px solid rgba(225,225,225,1);font-family:\"%1\";font-size:%2px;"
            "font-weight:500;line-height:17px;color:rgba(255,255,255,1);background: qlineargradient(spread:pad, "
            "x1:0, y1:0, x2:1, y2:0, stop:0 rgba(70,69,255,1), stop:1 rgba(129,107,255,1));}"
            "QPushButton:hover{background: qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 "
            "rgba(38,39,246,1), stop:1 rgba(106,80,252,1));box-shadow:0px 2px 5px 0px rgba(227,174,0,1);}"
            "QPushButton:pressed{background: qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 "
            "rgba(20,19,240,1), stop:1 rgba(84,56,246,1));border-style: inset;}")
            .arg(kUiFontFamily)
            .arg(scaledWidth(12)));

    m_tootipLabel->setTextFormat(Qt::RichText);
    m_tootipLabel->setText(kHintDocument.arg(kUiFontFamily, QStringLiteral("点击按钮可查看视频片段，需自行完成剪辑。"),
                                             QStringLiteral("注:重新录制会删除原视频哦～"),
                                             QString::number(scaledWidth(12))));
    m_tootipLabel->move(scaledPoint(30, 117));
    m_tootipLabel->setFixedSize(scaledSize(240, 40));
}

void PopupRecordWidget::setTitle(const QString &text)
{
    m_lblTitle->setText(text);
}

void PopupRecordWidget::setContent(const QString &text, const QString &buttonText, int mode)
{
    switch (mode) {
    case ProgressPage:
        m_lblIcon->move(scaledPoint(100, 30));
        m_lblText->move(scaledPoint(72, 161));
        m_pushButton->hide();
        m_tootipLabel->hide();
        break;
    case SuccessPage:
        m_lblIcon->move(scaledPoint(111, 21));
        m_lblText->move(scaledPoint(72, 106));
        m_pushButton->move(scaledPoint(110, 154));
        m_pushButton->setFixedSize(scaledSize(80, 28));
        m_pushButton->show();
        break;
    case FailurePage:
        m_lblIcon->move(scaledPoint(111, 5));
        m_lblText->move(scaledPoint(72, 80));
        m_pushButton->move(scaledPoint(100, 167));
        m_pushButton->setFixedSize(scaledSize(100, 28));
        m_pushButton->show();
        m_tootipLabel->show();
        break;
    default:
        break;
    }
    m_lblText->setText(text);
    m_pushButton->setText(buttonText);
    m_pageMode = mode;
}

void PopupRecordWidget::setImage(const QString &path, const QSize &size)
{
    showPopupPicture(m_lblIcon, path, size, m_movie);
}

void PopupRecordWidget::fadeOut(bool closeAfter)
{
    m_fader->fadeOut(closeAfter);
}

void PopupRecordWidget::setFadeDurationMs(int durationMs)
{
    m_fader->setDurationMs(durationMs);
}

void PopupRecordWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_fader->fadeIn();
}

void PopupRecordWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize size = event->size();
    m_wgtContent->move(int((size.width() - m_wgtContent->width()) * 0.5),
                       int((size.height() - m_wgtContent->height()) * 0.5));
}
