#include "avsettingwidget.h"

#include "agoracontroller.h"
#include "agoradevicemanager.h"
#include "devicecombo.h"
#include "lobbyresources.h"
#include "log/tavrolog.h"
#include "popupfader.h"
#include "util/screenscale.h"
#include "videoenginebase.h"
#include "widgets/imagecheckbox.h"
#include "widgets/mycombobox.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char kMeterBarStyle[] = "QProgressBar{border:none;height:20px;border-radius:3px;background:%1;}"
                              "QProgressBar::chunk{background:%2;width:7px;margin-right:3px;border-radius:3px;}";

template<class T> T *place(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *made = new T(parent);
    made->setObjectName(QLatin1String(name));
    made->setGeometry(x, y, w, h);
    return made;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, int x, int y, int w, int h)
{
    QLabel *made = place<QLabel>(parent, name, x, y, w, h);
    made->setText(text);
    QFont font(QStringLiteral("PingFang SC"));
    font.setPointSize(9);
    made->setFont(font);
    return made;
}

} // namespace

AVSettingWidget::AVSettingWidget(bool inRoom, QWidget *parent, bool isRecordRoom, VideoEngineBase *engine,
                                 AgoraDeviceManager *devices)
    : QWidget(parent)
    , m_inRoom(inRoom)
    , m_givenDevices(devices)
    , m_engine(engine)
    , m_isRecordRoom(isRecordRoom)
{
    ensureLobbyResources();
    buildForm();
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    scaleForm();
    m_testSpeaker->setIconSize(scaledSize(15, 17));
    m_title->setFixedWidth(scaledWidth(80));
    for (MyComboBox *box : {m_cameras, m_microphones, m_speakers})
        box->setAccent(false);
    m_fader = new PopupFader(this, m_content);
    QMetaObject::connectSlotsByName(this);
}

AVSettingWidget::~AVSettingWidget() = default;

void AVSettingWidget::buildForm()
{
    setWindowTitle(QStringLiteral("OrbiClient"));
    resize(884, 674);
    auto *root = new QVBoxLayout(this);
    root->setSpacing(0);
    root->setContentsMargins(0, 0, 0, 0);
    root->addItem(new QSpacerItem(20, 132, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("wgtContent"));
    m_content->setFixedSize(320, 403);
    // A white card over the preview.
    m_content->setAttribute(Qt::WA_StyledBackground);
    m_content->setStyleSheet(QStringLiteral("#wgtContent{background:white;border-radius:6px;}"));
    row->addWidget(m_content);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    root->addLayout(row);
    root->addItem(new QSpacerItem(20, 131, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *titleBar = place<QWidget>(m_content, "widget_2", 0, 0, 320, 30);
    m_title = label(titleBar, "lblTitle", QStringLiteral("设备检测"), 20, 0, 81, 30);
    QFont titleFont = m_title->font();
    titleFont.setPointSize(14);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_closeButton = place<QPushButton>(titleBar, "btnClose", 281, 3, 24, 24);
    m_closeButton->setStyleSheet(QLatin1String(kCardCloseStyle));

    auto *body = place<QWidget>(m_content, "widget", 0, 30, 320, 345);
    label(body, "lblCamera", QStringLiteral("摄像头"), 20, 15, 40, 17);
    m_cameras = place<MyComboBox>(body, "combCarmera", 20, 37, 280, 28);
    label(body, "lblMirror", QStringLiteral("视频镜像"), 212, 70, 48, 17);
    m_mirrorBox = place<ImageCheckBox>(body, "chbMirror", 265, 67, 40, 26);
    label(body, "lblMic", QStringLiteral("麦克风"), 20, 97, 36, 17);
    m_microphones = place<MyComboBox>(body, "combMacrophone", 20, 119, 280, 28);
    auto *meter = place<QWidget>(body, "widget_4", 20, 155, 280, 22);
    auto *track = place<QProgressBar>(meter, "progressBar_2", 0, 1, 280, 20);
    track->setValue(100);
    track->setTextVisible(false);
    track->setStyleSheet(QString::fromLatin1(kMeterBarStyle).arg("rgb(246,246,246)", "rgb(230,230,230)"));
    m_level = place<QProgressBar>(meter, "progressBar", 0, 1, 280, 20);
    m_level->setValue(0);
    m_level->setTextVisible(false);
    m_level->setStyleSheet(QString::fromLatin1(kMeterBarStyle).arg("transparent", "rgb(1,212,193)"));
    m_level->raise();
    label(body, "lblSpeaker", QStringLiteral("扬声器"), 20, 202, 37, 17);
    m_speakers = place<MyComboBox>(body, "combSpeaker", 20, 224, 280, 28);
    m_testSpeaker = place<QPushButton>(body, "btnTestSpeaker", 20, 262, 280, 26);
    m_testSpeaker->setText(QStringLiteral("扬声器测试"));
    QIcon icon;
    const QString iconFile = QStringLiteral(":/newimages/newimages/sound_stu.png");
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected})
        icon.addFile(iconFile, QSize(), mode);
    m_testSpeaker->setIcon(icon);
    m_okButton = place<QPushButton>(body, "btnOk", 120, 315, 80, 28);
    m_okButton->setText(QStringLiteral("确认"));
    m_okButton->setShortcut(QKeySequence(Qt::Key_Return));
}

void AVSettingWidget::scaleForm()
{
    m_content->setFixedSize(scaledQSize(m_content->size()));
    const bool maximumsFirst = scaledWidth(1440) >= 1440;
    for (QWidget *child : m_content->findChildren<QWidget *>()) {
        const QString name = child->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || name.startsWith(QLatin1String("containerObj")))
            continue;
        const QSize minimum = child->minimumSize();
        const QSize maximum = child->maximumSize();
        const QSize newMinimum(minimum.width() ? scaledWidth(minimum.width()) : 0,
                               minimum.height() ? scaledWidth(minimum.height()) : 0);
        const QSize newMaximum(maximum.width() < 1000 ? scaledWidth(maximum.width()) : maximum.width(),
                               maximum.height() < 1000 ? scaledWidth(maximum.height()) : maximum.height());
        if (maximumsFirst) {
            child->setMaximumSize(newMaximum);
            child->setMinimumSize(newMinimum);
        } else {
            child->setMinimumSize(newMinimum);
            child->setMaximumSize(newMaximum);
        }
        child->setGeometry(scaledWidth(child->x()), scaledWidth(child->y()), scaledWidth(child->width()),
                           scaledWidth(child->height()));
    }
}

VideoEngineBase *AVSettingWidget::engine() const
{
    if (m_engine)
        return m_engine;
    return AgoraController::instance();
}

void AVSettingWidget::connectCombos(bool on)
{
    using Slot = void (AVSettingWidget::*)(int);
    const std::pair<MyComboBox *, Slot> boxes[]
        = {{m_cameras, &AVSettingWidget::on_combCarmera_currentIndexChanged},
           {m_microphones, &AVSettingWidget::on_combMacrophone_currentIndexChanged},
           {m_speakers, &AVSettingWidget::on_combSpeaker_currentIndexChanged}};
    for (const auto &[box, slot] : boxes) {
        // Also undoes the connection made by name at construction.
        disconnect(box, SIGNAL(currentIndexChanged(int)), this, nullptr);
        if (on)
            connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this, slot);
    }
}

void AVSettingWidget::init()
{
    m_speakerTesting = false;
    m_closing = false;
    VideoEngineBase *rtc = engine();
    if (!m_devices) {
        m_devices = m_givenDevices ? m_givenDevices : AgoraDeviceManager::instance();
        connect(rtc, &VideoEngineBase::signalAudioVolume, this, &AVSettingWidget::slotAudioVolume);
    }
    m_devices->Create(rtc->rtcEngine());

    connectCombos(false);
    AgoraDeviceManager *devices = m_devices;
    fillDeviceCombo(
        m_cameras, m_cameraIds, devices->GetCurrentVideoID(), devices->GetVideoCount(),
        [devices](int i, QString &name, QString &id) { devices->GetVideoByIndex(i, name, id); }, false,
        QStringLiteral("摄像头"));
    fillDeviceCombo(
        m_microphones, m_microphoneIds, devices->GetCurrentAudioInputID(), devices->GetAudioInputCount(),
        [devices](int i, QString &name, QString &id) { devices->GetAudioInputByIndex(i, name, id); }, true,
        QStringLiteral("麦克风"));
    fillDeviceCombo(
        m_speakers, m_speakerIds, devices->GetCurrentAudioOutputID(), devices->GetAudioOutputCount(),
        [devices](int i, QString &name, QString &id) { devices->GetAudioOutputByIndex(i, name, id); }, true,
        QStringLiteral("扬声器"));
    connectCombos(true);

    m_mirror = rtc->isMirror();
    m_mirrorBox->setCheckedImage(QStringLiteral(":/newimages/newimages/checkbox_checked_stu.png"));
    m_mirrorBox->setUncheckedImage(QStringLiteral(":/newimages/newimages/checkbox_normal.png"));
    {
        const QSignalBlocker quiet(m_mirrorBox); // showing the flag is no switch
        m_mirrorBox->setChecked(m_mirror);
    }

    if (m_microphones->isEnabled() && (m_isRecordRoom || !m_inRoom))
        m_devices->TestAudioInput();

    if (!m_inRoom && !m_previewing) {
        m_previewing = true;
        connect(rtc, &VideoEngineBase::sigPreviewYuvDataLocal, this, &AVSettingWidget::onPreviewYuvData2);
        rtc->startPreview();
    }
}

void AVSettingWidget::on_combCarmera_currentIndexChanged(int index)
{
    if (index < 0 || index >= m_cameraIds.size() || !m_devices || m_cameraIds.at(index).isEmpty())
        return;
    m_devices->SetCurrentVideo(m_cameraIds.at(index));
}

void AVSettingWidget::on_combMacrophone_currentIndexChanged(int index)
{
    if (index < 0 || index >= m_microphoneIds.size() || !m_devices || m_microphoneIds.at(index).isEmpty())
        return;
    m_devices->SetCurrentAudioInput(m_microphoneIds.at(index));
}

void AVSettingWidget::on_combSpeaker_currentIndexChanged(int index)
{
    if (index < 0 || index >= m_speakerIds.size() || !m_devices)
        return;
    m_devices->SetCurrentAudioOutput(m_speakerIds.at(index));
}

void AVSettingWidget::slotAudioVolume(int volume)
{
    m_level->setValue(volume * 100 / 255);
}

void AVSettingWidget::on_btnTestSpeaker_clicked()
{
    if (m_speakerTesting || !m_devices)
        return;
    m_speakerTesting = true;
    m_devices->TestAudioOutput(QDir::currentPath() + QStringLiteral("/cup.wav"), m_inRoom && !m_isRecordRoom);
}

void AVSettingWidget::on_chbMirror_stateChanged(int arg1)
{
    const bool on = arg1 != 0;
    engine()->setMirror(on);
    if (m_inRoom) {
        emit sigSetMirror(on);
        return;
    }
    m_mirror = on;
    update();
}

void AVSettingWidget::on_btnOk_clicked()
{
    finish(true);
}

void AVSettingWidget::on_btnClose_clicked()
{
    finish(false);
}

void AVSettingWidget::finish(bool confirmed)
{
    if (m_devices && (!m_inRoom || m_isRecordRoom))
        m_devices->StopAudioInput();
    if (m_speakerTesting && m_devices) {
        m_devices->StopAudioOutput(m_inRoom && !m_isRecordRoom);
        m_speakerTesting = false;
    }
    if (!m_inRoom && m_previewing) {
        m_previewing = false;
        VideoEngineBase *rtc = engine();
        disconnect(rtc, &VideoEngineBase::sigPreviewYuvDataLocal, this, &AVSettingWidget::onPreviewYuvData2);
        rtc->stopPreview();
    }
    if (confirmed)
        emit sigOkClicked();
    else
        emit sigClose();
    if (m_closing)
        return;
    m_closing = true;
    m_fader->fadeOut(true);
}

void AVSettingWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_fader->fadeIn();
}

void AVSettingWidget::onPreviewYuvData2(const QByteArray &yuv, int width, int height)
{
    if (!m_converter.convert(yuv, width, height)) {
        TLOG_WARN(QStringLiteral("preview frame dropped: %1 bytes for %2x%3").arg(yuv.size()).arg(width).arg(height));
        return;
    }
    update();
}

void AVSettingWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setBrush(QColor(0, 0, 0, 0));
    painter.drawRect(rect());
    const QImage picture = m_converter.picture();
    if (m_inRoom || picture.isNull())
        return;
    const QRect source(0, 0, picture.width(), qMin(picture.height(), picture.width() * 9 / 16));
    // Mirrored only when the user switched the mirror on.
    if (m_mirror)
        painter.drawImage(rect(), picture.mirrored(true, false), source);
    else
        painter.drawImage(rect(), picture, source);
}
