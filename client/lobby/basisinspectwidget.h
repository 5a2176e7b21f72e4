/*
 * Holds the state of a device test that runs across many separate clicks and engine signals.
 * Button slots move it from step to step, and the private judge methods end one step and open the
 * next. The three id lists run parallel to the entries of the three combo boxes, so an index from
 * a box also finds its id. A retry reuses the same widget, which is why several members record
 * what has already been created or connected.
 */
#pragma once

#include "previewframeconverter.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class AgoraDeviceManager;
class MyComboBox;
class MyToolTipsWidget;
class QLabel;
class QMovie;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class UserDefinedLabel;
class VideoEngineBase;

// The pre-class device check "设备检测": a wizard over the web shell window
// that tests the network, the camera, the microphone and the speaker in this
// order, lets the user pick each device and judge it good or bad, and ends
// on a result page with "重新检测" and "完成检测". It dims the window beneath.
class BasisInspectWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kNetworkTimeoutMs = 5000;
    // The engine's network quality the time-out is graded as.
    static constexpr int kTimeoutQuality = 9;

    // Step picture states.
    enum StepState { NotTested = 0, UnderTest = 1, Passed = 2, Failed = 3, Warning = 4 };
    // The values index the step buttons, m_stepStates and the picture names, and resetInspect
    // counts from NetworkStep to SoundStep, so they must stay 0 to 3 without gaps.
    enum Step { NetworkStep = 0, CameraStep = 1, MicStep = 2, SoundStep = 3 };

    // Without an engine or a device manager, the process-wide ones.
    explicit BasisInspectWidget(QWidget *parent, VideoEngineBase *engine = nullptr,
                                AgoraDeviceManager *devices = nullptr);
    ~BasisInspectWidget() override;

    // Takes effect at the next start click, where the timer is given the value; a timer already
    // running keeps its old interval.
    void setNetworkTimeoutMs(int ms) { m_networkTimeoutMs = ms; }
    // What each step's button shows, for tests and screenshots.
    StepState stepState(Step step) const { return m_stepStates[step]; }
    // The lists stay empty until their step is first reached. A list may hold an empty id, for
    // which the camera and microphone slots skip the selection.
    QStringList cameraIds() const { return m_cameraIds; }
    QStringList microphoneIds() const { return m_micIds; }
    QStringList speakerIds() const { return m_soundIds; }
    const PreviewFrameConverter &preview() const { return m_converter; }

signals:
    void sigClose();

public slots:
    // Must come before the other steps' slots, because it sets the device manager they work with.
    void on_btnStartTest_clicked();
    void on_btnNextStep_clicked();
    void on_btnCaremaBad_clicked();
    void on_btnCaremaGood_clicked();
    void on_btnMicBad_clicked();
    void on_btnMicGood_clicked();
    void on_btnSoundClick_clicked();
    void on_btnSoundBad_clicked();
    void on_btnSoundGood_clicked();
    void on_btnRetry_clicked();
    void on_btnResultClose_clicked();
    void on_btnComplete_clicked();
    void on_btnTestClose_clicked();
    // The index counts the entries of the box; one outside the id list selects nothing.
    void on_combCarmera_currentIndexChanged(int index);
    void on_combMacrophone_currentIndexChanged(int index);
    void on_combSound_currentIndexChanged(int index);
    void onPreviewYuvData2(const QByteArray &pData, int width, int height);
    void onVideoNetworkStatus(int quality);
    void slotAudioVolume(int vol);
    void slotTimeOut();
    void slotStateOpenUrl(const QString &url);
    void slotLabelLeave();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The generated form's widgets, by their object names.
    struct Form
    {
        // The outer stack switches between the tests and the results, while stackedWidget_12 shows
        // the page of the current step.
        QStackedWidget *stackedWidget_2 = nullptr;
        QWidget *page_8 = nullptr; // the result page
        QWidget *page_7 = nullptr; // the tests
        QLabel *lbNetworkValue = nullptr;
        QLabel *lbCamerakValue = nullptr;
        QLabel *lbMicValue = nullptr;
        QLabel *lbSoundValue = nullptr;
        QPushButton *btnTestNetwork = nullptr;
        QPushButton *btnTestCamera = nullptr;
        QPushButton *btnTestMic = nullptr;
        QPushButton *btnTestSound = nullptr;
        // Coloured in turn by the network, camera and microphone results. The speaker has no line,
        // since its verdict leads straight to the result page.
        QLabel *lbTestProgress[3] = {nullptr, nullptr, nullptr};
        QStackedWidget *stackedWidget_12 = nullptr;
        QWidget *pageStartTest = nullptr;
        QWidget *pageResultNetwork = nullptr;
        QWidget *pageResultCarema = nullptr;
        QWidget *pageResultMic = nullptr;
        QWidget *pageResultSound = nullptr;
        QLabel *lbTestGif = nullptr;
        QPushButton *btnStartTest = nullptr;
        QLabel *lbNetworkState = nullptr;
        QLabel *lbNetworkStateText = nullptr;
        MyComboBox *comSelectCarema = nullptr;
        QLabel *lbCarema = nullptr;
        MyComboBox *comSelectMic = nullptr;
        QProgressBar *proMic = nullptr;
        QProgressBar *proMic_2 = nullptr;
        MyComboBox *comSelectSound = nullptr;
        QPushButton *btnSoundClick = nullptr;
        QLabel *lbStatePic = nullptr;
        UserDefinedLabel *lbStateText = nullptr;
    };

    void buildForm();
    QWidget *buildResultPage();
    QWidget *buildTestsPage();
    QWidget *buildNetworkPages();
    QWidget *buildDevicePage(const QString &name, const QString &selectText, MyComboBox **box, QWidget *middle,
                             const QStringList &tips, const QString &badName, const QString &goodName);
    void scaleChildren();

    void resetInspect();
    // Changes the picture and m_stepStates together, so that stepState agrees with what the button
    // shows.
    void setStepIcon(Step step, StepState state);
    void setValue(QLabel *label, const QString &text, const QString &color);
    // Takes an index from 0 to 2 and a bare file name; the resource folder is put in front of it.
    void setProgressLine(int index, const QString &picture);
    void showTip(const QString &text, const QString &target);
    void judgeCamera(bool good);
    void judgeMicrophone(bool good);
    void judgeSpeaker(bool good);
    void setJudgement(QLabel *label, bool good);
    void startCameraStep();
    void startMicStep();
    void fillCameras();
    void fillMicrophones();
    void fillSpeakers();
    void showCameraPlaceholder();
    void closeWizard();
    VideoEngineBase *engine() const;

    Form m_ui;
    QStringList m_cameraIds;
    QStringList m_micIds;
    QStringList m_soundIds;
    // Set by the first graded report or by the time-out, and cleared by resetInspect.
    bool m_networkGraded = false;
    PreviewFrameConverter m_converter;
    // Kept over a retry: once set, it also tells the start slot that the volume and network
    // signals are connected.
    AgoraDeviceManager *m_devices = nullptr; // taken when the test starts
    QMovie *m_networkMovie = nullptr;
    // Created at the first start click and reused afterwards.
    QTimer *m_networkTimer = nullptr;
    // Created at the first hover over a tip's link.
    MyToolTipsWidget *m_tipsBox = nullptr;
    QString m_valueTemplate;
    QString m_tipTemplate;

    // Neither object is deleted here, so one that is passed in has to outlive the wizard.
    VideoEngineBase *const m_givenEngine;
    AgoraDeviceManager *const m_givenDevices;
    int m_networkTimeoutMs = kNetworkTimeoutMs;
    StepState m_stepStates[4] = {NotTested, NotTested, NotTested, NotTested};
    // Stays true over a retry, so that the frame signal is connected only once.
    bool m_previewConnected = false;
};
