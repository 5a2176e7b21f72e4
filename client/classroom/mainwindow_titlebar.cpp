#include "mainwindow.h"

#include "classroomparts.h"
#include "dopushcard.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"
#include "util/screenscale.h"
#include "widgets/imagelabel.h"
#include "widgets/popupinforwidget.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

namespace {

// A mock class's room id carries a prefix before its last "-"; the user
// knows the room by the rest.
QString shownRoomId(const QString &roomId)
{
    const int dash = roomId.lastIndexOf(QLatin1Char('-'));
    return dash < 0 ? roomId : roomId.mid(dash + 1);
}

} // namespace

QString MainWindow::roomIdForDisplay() const
{
    return shownRoomId(session()->roomId);
}

int MainWindow::titleBarHeight() const
{
    return m_ui.wgtTitleBar->height();
}

void MainWindow::setImage(ImageLabel *label, const QString &path, QString *remembered)
{
    label->setImage(path);
    if (remembered)
        *remembered = path;
}

void MainWindow::initTitleBar()
{
    TLOG_KEY(QStringLiteral("Access"));
    const SessionData *data = session();
    m_ui.btnCopy->setFixedSize(dpiScaledSize(54, 22));
    for (ImageLabel *icon : {m_ui.lblHandwriting, m_ui.lblSignal, m_ui.btnSet, m_ui.btnClose})
        icon->setFixedSize(dpiScaledSize(24, 24));
    m_ui.wgtTitleBar->setFixedHeight(dpiScaledHeight(36));
    for (QSpacerItem *spacer : m_ui.spacers)
        spacer->changeSize(dpiScaledWidth(20), 20, QSizePolicy::Fixed, QSizePolicy::Minimum);

    const QString labelStyle
        = QStringLiteral("font-size:%1px;font-weight:400;margin-right:5px;color:rgba(250,250,250,1);line-height:20px;")
              .arg(dpiScaledWidth(14));
    const QString timeStyle
        = QStringLiteral("margin-left:15px;font-size:%1px;font-weight:400;color:rgba(250,250,250,1);line-height:20px;")
              .arg(dpiScaledWidth(14));
    m_ui.lblRoomName->setStyleSheet(labelStyle);
    m_ui.lblClassStatusTime->setStyleSheet(timeStyle);
    for (QLabel *label : {m_ui.lblRoomName, m_ui.lblClassStatusTime}) {
        QFont font = label->font();
        font.setFamily(QStringLiteral("Microsoft YaHei"));
        label->setFont(font);
    }

    QString roomText = QStringLiteral("%1%2").arg(QStringLiteral("房间号: "), shownRoomId(data->roomId));
    if (!data->titleNote.isEmpty())
        roomText += QStringLiteral("(") + data->titleNote + QStringLiteral(")");
    m_ui.lblRoomName->setText(roomText);

    m_ui.btnPushCard->setVisible(data->mode == LiveClass);
    setImage(m_ui.btnCopy, QStringLiteral(":/images/bar_copy_sub.png"));
    m_ui.btnCopy->setVisible(data->isTeacher() && (data->mode == LiveClass || data->mode == MockClass));
    setImage(m_ui.btnSet, QStringLiteral(":/images/bar_setting.png"));
    connect(m_ui.btnSet, &ImageLabel::clicked, this, &MainWindow::onButtonSetClicked);
    setImage(m_ui.btnClose, QStringLiteral(":/images/bar_close.png"));
    connect(m_ui.btnClose, &ImageLabel::clicked, this, &MainWindow::onButtonCloseClicked);

    showSignalIcon();
    setImage(m_ui.lblHandwriting, QStringLiteral(":/images/bar_handwriting_disabled.png"), &m_handwritingImage);
    for (QWidget *hoverable : {static_cast<QWidget *>(m_ui.lblSignal), static_cast<QWidget *>(m_ui.lblHandwriting),
                               static_cast<QWidget *>(m_ui.btnPushCard)}) {
        hoverable->setMouseTracking(true);
        hoverable->installEventFilter(this);
    }

    if (m_collaborators.parts) {
        m_hoverTip = m_collaborators.parts->createTipPopup(this);
        m_networkPopup = m_collaborators.parts->createNetworkPopup(this);
    }
    if (m_hoverTip) {
        m_hoverTip->setText(QString());
        m_hoverTip->setColors(QColor(255, 137, 46), QColor(255, 164, 48));
        m_hoverTip->widget()->hide();
    }
    if (m_networkPopup)
        m_networkPopup->widget()->hide();
    auto *shadow = new QGraphicsDropShadowEffect(m_ui.wgtTitleBar);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 127));
    shadow->setBlurRadius(1);
    m_ui.wgtTitleBar->setGraphicsEffect(shadow);

    session()->classStatus = 0;
}

void MainWindow::on_btnCopy_clicked()
{
    TLOG_KEY(QStringLiteral("Access"));
    QApplication::clipboard()->setText(shownRoomId(session()->roomId));
    auto *notice = new PopupInforWidget(this, PopupInforType::PopupText, true, true);
    notice->setText(QStringLiteral("复制房间号成功"));
    notice->showFor(kCopyNoticeMs);
}

void MainWindow::onButtonSetClicked()
{
    TLOG_ACTION(QStringLiteral("Click Set Button from MainWindow"));
    if (!m_avSettings && m_collaborators.parts) {
        m_avSettings = m_collaborators.parts->createSettingsDialog(this);
        if (m_avSettings)
            m_avSettings->init();
    }
    if (!m_avSettings)
        return;
    QWidget *dialog = m_avSettings->widget();
    dialog->resize(size());
    dialog->show();
    dialog->raise();
}

void MainWindow::showSignalIcon()
{
    const bool lost = !m_networkAvailable || m_connectionLost;
    setImage(m_ui.lblSignal, lost ? QStringLiteral(":/images/bar_signal_0.png") : m_signalGradeImage, &m_signalImage);
}

void MainWindow::showConnectionLost(bool lost)
{
    m_connectionLost = lost;
    showSignalIcon();
}

void MainWindow::onNetworkStatus(int quality)
{
    m_networkAvailable = quality != 0;
    showSignalIcon();
    if (m_networkPopup)
        m_networkPopup->setNetworkAvailable(m_networkAvailable);
}

void MainWindow::slotNetworkState(int txKBitRate, int rxKBitRate, int packetLossRate, int delay)
{
    if (m_networkPopup)
        m_networkPopup->setNetworkState(txKBitRate, rxKBitRate, packetLossRate, delay);
    if (!m_networkAvailable)
        return;
    // 0 good, 1 fair, 2 poor; the icon shows the worse of loss and delay.
    const int lossGrade = packetLossRate <= 10 ? 0 : (packetLossRate <= 20 ? 1 : 2);
    const int delayGrade = delay <= 30 ? 0 : (delay <= 60 ? 1 : 2);
    static const char *const images[]
        = {":/images/bar_signal_4.png", ":/images/bar_signal_2.png", ":/images/bar_signal_1.png"};
    m_signalGradeImage = QString::fromLatin1(images[qMax(lossGrade, delayGrade)]);
    showSignalIcon();
}

void MainWindow::initPushCardWidget()
{
    // Called on every class status read: again once the class is back after
    // a lost connection.
    if (m_pushCard) {
        m_pushCard->askAgainWhatFailed();
        return;
    }
    TLOG_KEY(QStringLiteral("Access"));
    // The title bar's close and settings stay within reach above the card.
    m_pushCard = new DoPushCard(this, m_collaborators.session, m_ui.wgtTitleBar);
    connect(m_ui.btnPushCard, &QPushButton::clicked, m_pushCard, &DoPushCard::showWidget);
    connect(m_pushCard, &DoPushCard::sigPushCardStatusChanged, this, &MainWindow::onPushCardStatusChanged);
    m_pushCard->start();
}

void MainWindow::onPushCardStatusChanged(PushCardStatus status)
{
    TLOG_KEY(QStringLiteral("sigPushCardStatusChanged:%1").arg(int(status)));
    const QString teacherBlue = QStringLiteral("qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 rgba(70, "
                                               "69, 255, 255), stop:1 rgba(129, 107, 255, 255));");
    QString colour = teacherBlue;
    QString text = QStringLiteral("打卡");
    QString tip = QStringLiteral("打卡状态: 未打卡");
    bool enabled = true;
    switch (status) {
    case NotCheckedIn:
        if (!session()->isTeacher())
            colour = QStringLiteral("qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 rgba(255,137,46,1), "
                                    "stop:1 rgba(255,164,48,1));");
        break;
    case CheckInFailed:
        colour = QStringLiteral("qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 rgba(255,72,49,1), stop:1 "
                                "rgba(255,107,60,1));");
        text = QStringLiteral("打卡失败");
        tip = QStringLiteral("打卡状态: 打卡失败");
        break;
    case CheckedIn:
        colour = QStringLiteral("rgba(112,113,123,1);");
        text = QStringLiteral("已打卡");
        tip = QStringLiteral("打卡状态: 已打卡");
        enabled = false;
        break;
    }
    m_ui.btnPushCard->setStyleSheet(
        QStringLiteral("QPushButton#btnPushCard{width:%1px;height:%2px;margin-top:4px;margin-bottom:4px;"
                       "background-color: %4border-radius:2px;color:rgba(255,255,255,1);font-size:%3px;"
                       "font-weight:500;line-height:17px;}")
            .arg(scaledWidth(80))
            .arg(scaledHeight(28))
            .arg(qMin(scaledWidth(12), scaledHeight(12)))
            .arg(colour));
    m_ui.btnPushCard->setText(text);
    m_ui.btnPushCard->setEnabled(enabled);
    m_pushCardStatusText = tip;
}
