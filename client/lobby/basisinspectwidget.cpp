/*
 * Leads the user through four tests, network, camera, microphone and speaker, by switching stacked
 * pages. A start click takes the device manager into m_devices and begins the network test; the
 * later steps rely on that pointer, so the start has to come first. Each verdict stops the device
 * under test and opens the next page, and the last one shows the results. Engine signals bring in
 * the network quality, the camera frames and the microphone level. resetInspect returns to the
 * beginning, while closeWizard stops whatever may be running.
 */
#include "basisinspectwidget.h"

#include "agoracontroller.h"
#include "agoradevicemanager.h"
#include "devicecombo.h"
#include "lobbyresources.h"
#include "log/tavrolog.h"
#include "util/screenscale.h"
#include "videoenginebase.h"
#include "widgets/mycombobox.h"
#include "widgets/mytooltipswidget.h"
#include "widgets/userdefinedlabel.h"

#include <QDir>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

namespace {

const char kPictures[] = ":/newimages/newimages/";
const char kGood[] = "rgba(1,212,193,1)";
const char kMiddling[] = "rgba(255,142,87,1)";
const char kBad[] = "rgba(255,95,95,1)";
const char kLinkColor[] = "#FF892E";

QString picture(const QString &name)
{
    return QLatin1String(kPictures) + name;
}

// A step button's pictures, by step and state; the warning is the network's only.
QString stepPicture(int step, int state)
{
    // Both arrays are indexed by the enum values, so their order must follow Step and StepState:
    // step 1 in state 2 gives "carema_perfect.png".
    static const char *const steps[] = {"network", "carema", "mic", "sound"};
    static const char *const states[] = {"normal", "current_stu", "perfect", "bad", "warn"};
    return picture(QStringLiteral("%1_%2.png").arg(QLatin1String(steps[step]), QLatin1String(states[state])));
}

// How one network result looks on the page. The value and text fields hold Chinese in UTF-8 and
// must be read with QString::fromUtf8; the other strings are plain ASCII, for which QLatin1String
// is enough.
struct NetworkGrade
{
    const char *value;
    const char *color;
    BasisInspectWidget::StepState step;
    const char *picture;
    const char *line;
    const char *text;
};

// Qualities 1 and 2 pass, 3 warns, and the rest fail. The time-out value differs from the default
// case only in its text, so the user can tell a missing answer from a bad one. A quality of 0 does
// not get here, because onVideoNetworkStatus returns first.
NetworkGrade gradeOf(int quality)
{
    switch (quality) {
    case 1:
    case 2:
        return {"良好", kGood, BasisInspectWidget::Passed, "state_good.png", "line_green.png", "网络状态良好"};
    case 3:
        return {"一般",        kMiddling, BasisInspectWidget::Warning, "state_bad_stu.png", "line_lightred_stu.png",
                "网络状态一般"};
    case 4:
        return {"糟糕", kBad, BasisInspectWidget::Failed, "state_terrible.png", "line_red.png", "网络状态糟糕"};
    case BasisInspectWidget::kTimeoutQuality:
        return {"异常", kBad, BasisInspectWidget::Failed, "state_terrible.png", "line_red.png", "网络检测超时"};
    default:
        return {"异常", kBad, BasisInspectWidget::Failed, "state_terrible.png", "line_red.png", "网络状态异常！"};
    }
}

} // namespace

BasisInspectWidget::BasisInspectWidget(QWidget *parent, VideoEngineBase *engine, AgoraDeviceManager *devices)
    : QWidget(parent)
    , m_givenEngine(engine)
    , m_givenDevices(devices)
{
    ensureLobbyResources();
    buildForm();

    m_networkMovie = new QMovie(picture(QStringLiteral("netwoekcheck_stu.gif")), QByteArray(), this);
    m_networkMovie->setScaledSize(scaledQSize(m_ui.lbTestGif->size()));
    m_ui.lbTestGif->setMovie(m_networkMovie);
    m_networkMovie->start(); // shows the first frame
    m_networkMovie->stop();

    // Scaled once here, so that setValue only has to fill in the font, the colour and the text.
    m_valueTemplate
        = scaleStyleSheet(QStringLiteral("<html><head/><body><p><span style=\"font-family:%1;font-size:12pxSize; "
                                         "color:%2;\">%3</span></p></body></html>"));
    // %1 stands twice and arg fills both places. %3 is the link target, which linkHovered later
    // hands to slotStateOpenUrl as the device kind.
    m_tipTemplate = scaleStyleSheet(QStringLiteral(
        "<html><head/><body><p style=\"margin-right:10pxSize;\"><span style=\"font-family:%1;font-size:12pxSize;"
        "color:#666666;\">%2</span><a href=\"%3\"><span style=\"font-family:%1;font-size:12pxSize;color:%4;"
        "text-decoration:none;\">请点这里</span></a></p></body></html>"));

    scaleChildren();
    resetInspect();
    // Hovering over the link is enough to open the tips box, no click is needed; leaving the label
    // hides it again.
    connect(m_ui.lbStateText, &QLabel::linkHovered, this, &BasisInspectWidget::slotStateOpenUrl);
    connect(m_ui.lbStateText, &UserDefinedLabel::sigLeave, this, &BasisInspectWidget::slotLabelLeave);
}

BasisInspectWidget::~BasisInspectWidget() = default;

VideoEngineBase *BasisInspectWidget::engine() const
{
    return m_givenEngine ? m_givenEngine : AgoraController::instance();
}

void BasisInspectWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    // An alpha of 102 out of 255 is 40 percent black, so the window beneath stays visible but
    // dimmed.
    painter.fillRect(rect(), QColor(0, 0, 0, 102));
}

// Sets the start state, both for the constructor and for a retry. The device manager and the
// signal connections are kept, so a second run does not connect them again. Clearing
// m_networkGraded is what lets the next quality report through.
void BasisInspectWidget::resetInspect()
{
    for (QPushButton *step : {m_ui.btnTestNetwork, m_ui.btnTestCamera, m_ui.btnTestMic, m_ui.btnTestSound})
        step->setIconSize(scaledSize(35, 35));
    m_ui.btnStartTest->setEnabled(true);
    m_ui.btnStartTest->setText(QStringLiteral("开始检测"));
    m_networkGraded = false;

    m_ui.stackedWidget_2->setCurrentWidget(m_ui.page_7);
    m_ui.stackedWidget_12->setCurrentWidget(m_ui.pageStartTest);

    for (int step = NetworkStep; step <= SoundStep; ++step)
        setStepIcon(Step(step), NotTested);
    setValue(m_ui.lbNetworkValue, QStringLiteral("未知"), QLatin1String(kBad));
    for (int line = 0; line < 3; ++line)
        setProgressLine(line, QStringLiteral("line_gray.png"));
    m_ui.lbStatePic->hide();
    m_ui.lbStateText->hide();

    QIcon sound;
    const QPixmap soundPicture(picture(QStringLiteral("sound_stu.png")));
    // Given for each of these modes, the picture is used as it is; for the selected mode Qt would
    // otherwise derive a tinted one.
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected})
        sound.addPixmap(soundPicture, mode);
    m_ui.btnSoundClick->setIcon(sound);
    for (MyComboBox *box : {m_ui.comSelectCarema, m_ui.comSelectMic, m_ui.comSelectSound})
        box->setAccent(false);
}

void BasisInspectWidget::setStepIcon(Step step, StepState state)
{
    // Indexed by Step, so the order must follow that enum.
    QPushButton *buttons[] = {m_ui.btnTestNetwork, m_ui.btnTestCamera, m_ui.btnTestMic, m_ui.btnTestSound};
    QIcon icon;
    const QPixmap pixmap(stepPicture(step, state));
    icon.addPixmap(pixmap, QIcon::Normal);
    // Without a pixmap for the disabled mode, Qt would grey the picture out while the button is
    // disabled.
    icon.addPixmap(pixmap, QIcon::Disabled);
    buttons[step]->setIcon(icon);
    m_stepStates[step] = state;
}

void BasisInspectWidget::setValue(QLabel *label, const QString &text, const QString &color)
{
    // The form of arg with several strings replaces all places in one pass, so a "%1" inside the
    // text would not be filled by mistake.
    label->setText(m_valueTemplate.arg(kUiFontFamily, color, text));
}

void BasisInspectWidget::setProgressLine(int index, const QString &name)
{
    m_ui.lbTestProgress[index]->setPixmap(QPixmap(picture(name)));
    // The name is kept as a property because the pixmap does not tell which picture it was loaded
    // from.
    m_ui.lbTestProgress[index]->setProperty("line", name);
}

// The target becomes the link's address: "carema", "mic" or "sound", the same words
// slotStateOpenUrl falls back to.
void BasisInspectWidget::showTip(const QString &text, const QString &target)
{
    m_ui.lbStateText->setText(m_tipTemplate.arg(kUiFontFamily, text, target, QLatin1String(kLinkColor)));
    m_ui.lbStatePic->show();
    m_ui.lbStateText->show();
}

void BasisInspectWidget::on_btnStartTest_clicked()
{
    // Stays disabled until resetInspect, so one run cannot be started twice.
    m_ui.btnStartTest->setEnabled(false);
    setStepIcon(NetworkStep, UnderTest);
    m_networkMovie->start();

    VideoEngineBase *rtc = engine();
    // True only on the first start. The connections stand in this block because a retry comes
    // through here again, and a second connection would deliver each volume report twice.
    if (!m_devices) {
        m_devices = m_givenDevices ? m_givenDevices : AgoraDeviceManager::instance();
        connect(rtc, &VideoEngineBase::signalAudioVolume, this, &BasisInspectWidget::slotAudioVolume);
        connect(rtc, &VideoEngineBase::sigNetworkQuality, this, &BasisInspectWidget::onVideoNetworkStatus,
                Qt::UniqueConnection);
    }
    m_devices->Create(rtc->rtcEngine());
    rtc->startSpeedTest(true);

    if (!m_networkTimer) {
        m_networkTimer = new QTimer(this);
        connect(m_networkTimer, &QTimer::timeout, this, &BasisInspectWidget::slotTimeOut);
    }
    // Starting a timer that still runs from an earlier try begins its full interval anew.
    m_networkTimer->start(m_networkTimeoutMs);
}

// Grades the first non-zero quality since resetInspect and ignores later ones, so that the result
// does not change under the user's eyes: for the reports 0, 3, 1 the page shows the warning for 3.
// The time-out comes through here too, as kTimeoutQuality.
void BasisInspectWidget::onVideoNetworkStatus(int quality)
{
    if (quality == 0 || m_networkGraded)
        return;
    m_networkGraded = true;
    m_networkMovie->stop();
    m_ui.stackedWidget_12->setCurrentWidget(m_ui.pageResultNetwork);

    const NetworkGrade grade = gradeOf(quality);
    setValue(m_ui.lbNetworkValue, QString::fromUtf8(grade.value), QLatin1String(grade.color));
    setStepIcon(NetworkStep, grade.step);
    m_ui.lbNetworkState->setPixmap(QPixmap(picture(QLatin1String(grade.picture))));
    setProgressLine(0, QLatin1String(grade.line));
    m_ui.lbNetworkStateText->setText(QString::fromUtf8(grade.text));
}

void BasisInspectWidget::slotTimeOut()
{
    // A QTimer repeats unless told otherwise, so it is stopped by hand. It also fires when a grade
    // came in earlier, and the flag then keeps that grade.
    m_networkTimer->stop();
    if (!m_networkGraded)
        onVideoNetworkStatus(kTimeoutQuality);
}

void BasisInspectWidget::on_btnNextStep_clicked()
{
    setStepIcon(CameraStep, UnderTest);
    // The speed test is ended before startCameraStep starts the preview.
    engine()->stopSpeedTest();
    startCameraStep();
    m_ui.stackedWidget_12->setCurrentWidget(m_ui.pageResultCarema);
    showTip(QStringLiteral("温馨提示：如果您无法看到摄像头中的自己，"), QStringLiteral("carema"));
}

void BasisInspectWidget::startCameraStep()
{
    showCameraPlaceholder();
    fillCameras();
    VideoEngineBase *rtc = engine();
    // A retry reaches this step again; with a second connection each frame would be converted and
    // drawn twice.
    if (!m_previewConnected) {
        m_previewConnected = true;
        connect(rtc, &VideoEngineBase::sigPreviewYuvDataLocal, this, &BasisInspectWidget::onPreviewYuvData2);
    }
    // The id is empty when there is no current camera. No selection is made then, but the preview
    // is started all the same.
    const QString current = m_devices->GetCurrentVideoID();
    if (!current.isEmpty())
        m_devices->SetCurrentVideo(current);
    rtc->startPreview();
}

void BasisInspectWidget::showCameraPlaceholder()
{
    m_ui.lbCarema->setPixmap(QPixmap(picture(QStringLiteral("nocaremadevice.png"))));
}

void BasisInspectWidget::fillCameras()
{
    // Filling the box changes its current index. With the signals blocked until the method
    // returns, this is not taken for a user's choice, which would stop and restart the preview.
    const QSignalBlocker quiet(m_ui.comSelectCarema);
    AgoraDeviceManager *devices = m_devices;
    // Fills the id list along with the box: on_combCarmera_currentIndexChanged uses the box's
    // index to look up the id, so both must keep the same order.
    fillDeviceCombo(
        m_ui.comSelectCarema, m_cameraIds, devices->GetCurrentVideoID(), devices->GetVideoCount(),
        [devices](int i, QString &name, QString &id) { devices->GetVideoByIndex(i, name, id); }, false,
        QStringLiteral("摄像头"));
}

void BasisInspectWidget::fillMicrophones()
{
    const QSignalBlocker quiet(m_ui.comSelectMic);
    AgoraDeviceManager *devices = m_devices;
    fillDeviceCombo(
        m_ui.comSelectMic, m_micIds, devices->GetCurrentAudioInputID(), devices->GetAudioInputCount(),
        [devices](int i, QString &name, QString &id) { devices->GetAudioInputByIndex(i, name, id); }, true,
        QStringLiteral("麦克风"));
}

void BasisInspectWidget::fillSpeakers()
{
    const QSignalBlocker quiet(m_ui.comSelectSound);
    AgoraDeviceManager *devices = m_devices;
    fillDeviceCombo(
        m_ui.comSelectSound, m_soundIds, devices->GetCurrentAudioOutputID(), devices->GetAudioOutputCount(),
        [devices](int i, QString &name, QString &id) { devices->GetAudioOutputByIndex(i, name, id); }, true,
        QStringLiteral("扬声器"));
}

void BasisInspectWidget::onPreviewYuvData2(const QByteArray &pData, int width, int height)
{
    // A short or oversized frame is dropped, keeping the last picture.
    if (!m_converter.convert(pData, width, height)) {
        TLOG_WARN(QStringLiteral("camera frame dropped: %1 bytes for %2x%3").arg(pData.size()).arg(width).arg(height));
        return;
    }
    // The picture is stretched to the label without keeping its proportions. The fast
    // transformation saves time, as this runs for each frame.
    m_ui.lbCarema->setPixmap(QPixmap::fromImage(
        m_converter.picture().scaled(m_ui.lbCarema->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
}

void BasisInspectWidget::on_btnCaremaGood_clicked()
{
    judgeCamera(true);
}

void BasisInspectWidget::on_btnCaremaBad_clicked()
{
    judgeCamera(false);
}

// Closes the camera step and opens the microphone step. A bad verdict does not end the wizard: it
// only changes the pictures and the text, and the next test starts just as after a good one.
void BasisInspectWidget::judgeCamera(bool good)
{
    engine()->stopPreview();
    setProgressLine(1, good ? QStringLiteral("line_green.png") : QStringLiteral("line_red.png"));
    setStepIcon(CameraStep, good ? Passed : Failed);
    setStepIcon(MicStep, UnderTest);
    startMicStep();
    setJudgement(m_ui.lbCamerakValue, good);
    m_ui.stackedWidget_12->setCurrentWidget(m_ui.pageResultMic);
    showTip(QStringLiteral("温馨提示：如果您无法看到绿条滚动，"), QStringLiteral("mic"));
}

void BasisInspectWidget::setJudgement(QLabel *label, bool good)
{
    if (good)
        setValue(label, QStringLiteral("可用"), QLatin1String(kGood));
    else
        setValue(label, QStringLiteral("不可用"), QLatin1String(kBad));
}

void BasisInspectWidget::startMicStep()
{
    fillMicrophones();
    // If the box is disabled after filling, no microphone is selected and no level test begins;
    // the user can still give a verdict.
    if (!m_ui.comSelectMic->isEnabled())
        return;
    const int index = m_ui.comSelectMic->currentIndex();
    // currentIndex is -1 for an empty box, hence the lower bound. An empty id skips the selection,
    // and the test then runs on the device already in use.
    if (index >= 0 && index < m_micIds.size() && !m_micIds.at(index).isEmpty())
        m_devices->SetCurrentAudioInput(m_micIds.at(index));
    m_devices->TestAudioInput();
}

void BasisInspectWidget::slotAudioVolume(int vol)
{
    // Clamps the volume to 0..255 and turns it into a percentage, rounding down: 128 gives 12800 /
    // 255 = 50, 300 counts as 255 and gives 100, and -5 gives 0.
    m_ui.proMic->setValue(qBound(0, vol, 255) * 100 / 255);
}

void BasisInspectWidget::on_btnMicGood_clicked()
{
    judgeMicrophone(true);
}

void BasisInspectWidget::on_btnMicBad_clicked()
{
    judgeMicrophone(false);
}

// Stops the level test before moving on to the speaker. Nothing is played yet: the test sound
// waits for on_btnSoundClick_clicked.
void BasisInspectWidget::judgeMicrophone(bool good)
{
    m_devices->StopAudioInput();
    setProgressLine(2, good ? QStringLiteral("line_green.png") : QStringLiteral("line_red.png"));
    setStepIcon(MicStep, good ? Passed : Failed);
    setStepIcon(SoundStep, UnderTest);
    fillSpeakers();
    setJudgement(m_ui.lbMicValue, good);
    m_ui.stackedWidget_12->setCurrentWidget(m_ui.pageResultSound);
    showTip(QStringLiteral("温馨提示：如果您无法听到扬声器发出的声音，"), QStringLiteral("sound"));
}

void BasisInspectWidget::on_btnSoundClick_clicked()
{
    // Ends a test sound that may still be playing, so a repeated click begins it anew. The file is
    // looked up in the working directory at the time of the click.
    m_devices->StopAudioOutput(false);
    m_devices->TestAudioOutput(QDir::currentPath() + QStringLiteral("/cup.wav"), false);
}

void BasisInspectWidget::on_btnSoundGood_clicked()
{
    judgeSpeaker(true);
}

void BasisInspectWidget::on_btnSoundBad_clicked()
{
    judgeSpeaker(false);
}

// The last verdict. The sound is stopped first, so that it does not go on playing behind the
// result page.
void BasisInspectWidget::judgeSpeaker(bool good)
{
    m_devices->StopAudioOutput(false);
    setJudgement(m_ui.lbSoundValue, good);
    m_ui.stackedWidget_2->setCurrentWidget(m_ui.page_8);
}

void BasisInspectWidget::on_combCarmera_currentIndexChanged(int index)
{
    // The preview stops before the camera is changed, and the placeholder replaces the old
    // camera's last picture until a new frame comes. An index outside the list, such as -1 for an
    // empty box, therefore leaves the preview off.
    engine()->stopPreview();
    showCameraPlaceholder();
    if (index < 0 || index >= m_cameraIds.size())
        return;
    if (!m_cameraIds.at(index).isEmpty())
        m_devices->SetCurrentVideo(m_cameraIds.at(index));
    engine()->startPreview();
}

void BasisInspectWidget::on_combMacrophone_currentIndexChanged(int index)
{
    // Checked before anything is stopped, so unlike with the camera an index outside the list
    // leaves the running test alone.
    if (index < 0 || index >= m_micIds.size())
        return;
    m_devices->StopAudioInput();
    if (!m_micIds.at(index).isEmpty())
        m_devices->SetCurrentAudioInput(m_micIds.at(index));
    m_devices->TestAudioInput();
}

void BasisInspectWidget::on_combSound_currentIndexChanged(int index)
{
    if (index < 0 || index >= m_soundIds.size())
        return;
    // Choosing a speaker silences the old one but plays nothing on the new one; the user clicks
    // the sound button again for that.
    m_devices->StopAudioOutput(false);
    m_devices->SetCurrentAudioOutput(m_soundIds.at(index));
}

void BasisInspectWidget::on_btnRetry_clicked()
{
    resetInspect();
}

void BasisInspectWidget::on_btnResultClose_clicked()
{
    closeWizard();
}

void BasisInspectWidget::on_btnComplete_clicked()
{
    closeWizard();
}

void BasisInspectWidget::on_btnTestClose_clicked()
{
    closeWizard();
}

// The wizard can be closed in any step, so everything a step may have started is stopped without
// asking which one is active. m_devices is still null when the user closes before the first start.
// sigClose goes out before close(), so directly connected receivers run first.
void BasisInspectWidget::closeWizard()
{
    VideoEngineBase *rtc = engine();
    rtc->stopSpeedTest();
    if (m_devices) {
        m_devices->StopAudioOutput(false);
        m_devices->StopAudioInput();
    }
    rtc->stopPreview();
    emit sigClose();
    close();
}

void BasisInspectWidget::slotStateOpenUrl(const QString &url)
{
    QString kind = url;
    // QLabel also emits linkHovered with an empty string when the pointer leaves the link. The
    // kind is then taken from the page on show.
    if (kind.isEmpty()) {
        QWidget *shown = m_ui.stackedWidget_12->currentWidget();
        if (shown == m_ui.pageResultCarema)
            kind = QStringLiteral("carema");
        else if (shown == m_ui.pageResultMic)
            kind = QStringLiteral("mic");
        else if (shown == m_ui.pageResultSound)
            kind = QStringLiteral("sound");
    }
    if (!m_tipsBox) {
        m_tipsBox = new MyToolTipsWidget(this);
        m_tipsBox->hide();
    }
    if (m_tipsBox->isVisible())
        return; // it stays where it was put
    m_tipsBox->setDeviceKind(kind);
    // The size has to be settled after the kind is set and before the move, which needs the box's
    // width and height.
    m_tipsBox->adjustSize();
    // The box is a child of this widget, so the label's corner is converted to this widget's
    // coordinates. For a label at (100, 500), 300 wide, right() is 399 and centreX 365; a box of
    // 200 by 80 then goes to (265, 417), 3 pixels above the text.
    const QRect text(m_ui.lbStateText->mapTo(this, QPoint(0, 0)), m_ui.lbStateText->size());
    const int centreX = text.right() - 34;
    m_tipsBox->move(centreX - m_tipsBox->width() / 2, text.top() - 3 - m_tipsBox->height());
    m_tipsBox->show();
    m_tipsBox->raise();
}

void BasisInspectWidget::slotLabelLeave()
{
    // The box is only hidden, not deleted, and serves the next hover again.
    if (m_tipsBox && m_tipsBox->isVisible())
        m_tipsBox->hide();
}
