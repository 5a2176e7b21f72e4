#include "olmorecordwelcomewidget.h"

#include "log/tavrolog.h"
#include "popupwarningwidget.h"
#include "recordingresources.h"
#include "util/screenscale.h"

#include <QBitmap>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {

QPushButton *makeButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
} // namespace

OlmoRecordWelcomeWidget::OlmoRecordWelcomeWidget(QWidget *parent)
    : QWidget(parent)
{
    ensureRecordingResources();
    setObjectName(QStringLiteral("OlmoRecordWelcomeWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(1142, 550);

    auto *layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(scaledWidth(90));
    layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_btnPlay = makeButton(QStringLiteral("btnPlay"), QString(), this);
    m_btnStart = makeButton(QStringLiteral("btnStart"), QString(), this);
    m_btnContinue = makeButton(QStringLiteral("btnContinue"), QStringLiteral("继续录制"), this);
    m_btnCountdown = makeButton(QStringLiteral("btnCountdown"), QStringLiteral("3"), this);
    m_btnCountdown->setCursor(Qt::ArrowCursor);
    for (QPushButton *button : {m_btnPlay, m_btnStart, m_btnContinue, m_btnCountdown})
        layout->addWidget(button);
    layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_btnStart->setStyleSheet(QStringLiteral("QPushButton#btnStart\n{\n\twidth:200px;\n\theight:200px;\n"
                                             "    image:url(:/images/record/btn_start_record_2x.png) no-repeat "
                                             "center center;\n    border: none;\n}\n"
                                             "QPushButton#btnStart:hover\n{\n"
                                             "    image:url(:/images/record/btn_start_record_hover_2x.png) "
                                             "no-repeat center center;\n    border: none;\n}\n"));

    if (parent)
        parent->installEventFilter(this);
    m_countdownTimer = new QTimer(this);
    m_countdownTimer->setInterval(kCountdownTickMs);
    styleButtons();
    connect(m_btnContinue, &QPushButton::clicked, this, [this] {
        m_restart = false;
        startCountdown();
    });
    connect(m_btnPlay, &QPushButton::clicked, this, &OlmoRecordWelcomeWidget::startCountdown);
    connect(m_countdownTimer, &QTimer::timeout, this, &OlmoRecordWelcomeWidget::countdownStep);
    QMetaObject::connectSlotsByName(this);
    m_btnCountdown->hide();
    m_btnPlay->hide();
}

OlmoRecordWelcomeWidget::~OlmoRecordWelcomeWidget()
{
    m_countdownTimer->stop();
}

void OlmoRecordWelcomeWidget::styleButtons()
{
    m_btnContinue->setStyleSheet(
        QStringLiteral("QPushButton{width:%2px;height:%2px;border-radius:%3px;background:rgba(255,255,255,1);"
                       "border:1px solid rgba(213,213,226,1);font-size:%4px;font-family:%1;font-weight:600;"
                       "color:rgba(70,69,255,1);line-height:28px;}"
                       "QPushButton:hover{border:1px solid rgba(200,200,228,1);}"
                       "QPushButton:pressed{background:rgba(247,247,255,1);border:1px solid rgba(200,200,228,1);}")
            .arg(kUiFontFamily, QString::number(scaledWidth(160)), QString::number(scaledWidth(80)),
                 QString::number(dpiScaledMin(20))));
    m_btnCountdown->setStyleSheet(
        QStringLiteral("width:%2px;height:%2px;border-radius:%3px;background:rgba(0,0,0,0.3);font-size:%4px;"
                       "font-family:%1;font-weight:normal;color:rgba(250,250,250,1);line-height:92px;")
            .arg(kUiFontFamily, QString::number(scaledWidth(160)), QString::number(scaledWidth(80)),
                 QString::number(dpiScaledMin(80))));
    m_btnPlay->setStyleSheet(QStringLiteral("width:%1px;height:%1px;border-radius:%2px;background:rgba(0,0,0,0.2);"
                                            "border-image: url(:/images/record/record_continue_2x.png);")
                                 .arg(scaledWidth(100))
                                 .arg(scaledWidth(50)));

    // Only the round picture takes clicks, not the corners of its square.
    const QPixmap picture(QStringLiteral(":/images/record/btn_start_record_hover.png"));
    if (picture.isNull()) {
        TLOG_WARN(QStringLiteral("no start button picture"));
        return;
    }
    const QPixmap scaled = picture.scaled(scaledQSize(picture.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_btnStart->setFixedSize(scaled.size());
    m_btnStart->setMask(scaled.mask());
}

void OlmoRecordWelcomeWidget::setCountdownTickMs(int tickMs)
{
    m_countdownTimer->setInterval(tickMs);
}

void OlmoRecordWelcomeWidget::on_btnStart_clicked()
{
    if (!m_keepOrClearPopup) {
        m_keepOrClearPopup
            = new PopupWarningWidget(QStringLiteral("提示"), QStringLiteral("是否保留上次课程的课件和笔记"),
                                     QStringLiteral("清空"), QStringLiteral("保留"), this);
        connect(m_keepOrClearPopup, &PopupWarningWidget::sigOkClicked, this, [this] { answerKeepOrClear(true); });
        connect(m_keepOrClearPopup, &PopupWarningWidget::sigCancelClicked, this, [this] { answerKeepOrClear(false); });
        connect(m_keepOrClearPopup, &PopupWarningWidget::sigClosed, this, [this] {
            m_btnStart->show();
            m_btnContinue->show();
        });
        m_keepOrClearPopup->hide();
    }
    if (m_btnContinue->isVisible()) {
        m_keepOrClearPopup->show();
        m_btnStart->hide();
        m_btnContinue->hide();
        m_keepOrClearPopup->raise();
        return;
    }
    emit sigClicked();
    m_restart = true;
    m_startedOnce = false;
    startCountdown();
}

void OlmoRecordWelcomeWidget::answerKeepOrClear(bool clear)
{
    if (clear)
        emit sigClearDocumentsAndShapes();
    m_restart = true;
    m_startedOnce = false;
    startCountdown();
    emit sigClicked();
}

void OlmoRecordWelcomeWidget::startCountdown()
{
    m_btnStart->hide();
    m_btnContinue->hide();
    m_btnPlay->hide();
    m_btnCountdown->setText(QStringLiteral("3"));
    m_btnCountdown->show();
    m_countdownTimer->start();
    m_countingDown = true;
    show();
}

void OlmoRecordWelcomeWidget::countdownStep()
{
    const int left = m_btnCountdown->text().toInt() - 1;
    if (left > 0) {
        m_btnCountdown->setText(QString::number(left));
        return;
    }
    m_countdownTimer->stop();
    m_countingDown = false;
    hide();
    m_btnCountdown->hide();
    if (m_startedOnce) {
        emit sigContinue();
        return;
    }
    m_startedOnce = true;
    emit sigStart(m_restart);
}

void OlmoRecordWelcomeWidget::showStartPage(bool showContinue)
{
    m_btnPlay->hide();
    m_btnStart->show();
    m_btnContinue->setVisible(showContinue);
    m_btnCountdown->hide();
    show();
    raise();
    emit sigClearDocumentsAndShapes();
}

void OlmoRecordWelcomeWidget::showPausePage(bool show)
{
    m_btnPlay->setVisible(show);
    m_btnStart->hide();
    m_btnContinue->hide();
    m_btnCountdown->hide();
    setVisible(show);
    if (show)
        raise();
    else
        startCountdown();
}

QPoint OlmoRecordWelcomeWidget::startButtonPos() const
{
    return parentWidget() ? m_btnStart->mapTo(parentWidget(), QPoint(0, 0)) : m_btnStart->pos();
}

bool OlmoRecordWelcomeWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        const QSize parentSize = parentWidget()->size();
        resize(parentSize.width() / 3, parentSize.height() / 3);
        move(width(), height());
    }
    return QWidget::eventFilter(watched, event);
}

void OlmoRecordWelcomeWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QColor(0, 0, 0, 0));
    painter.setBrush(QColor(0, 0, 0, 0));
    painter.drawRect(rect());
}
