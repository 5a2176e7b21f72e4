#pragma once

#include "popupfader.h"
#include "previewframeconverter.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class AgoraDeviceManager;
class ImageCheckBox;
class MyComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class VideoEngineBase;

// The camera, microphone and speaker settings: the three device lists, the
// video mirror, the speaker test and the microphone level; in the lobby also
// a live camera preview behind the panel. The lobby opens it on each lesson
// entry, the class window and the recording room from their settings button.
class AVSettingWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFadeMs = PopupFader::kDefaultDurationMs;

    // Without an engine or a device manager, the process-wide ones.
    AVSettingWidget(bool inRoom, QWidget *parent, bool isRecordRoom, VideoEngineBase *engine = nullptr,
                    AgoraDeviceManager *devices = nullptr);
    ~AVSettingWidget() override;

    // Prepares the dialog for showing: device lists, mirror, microphone test
    // and, in the lobby, the preview.
    void init();

    // What the dialog shows, for its openers and tests.
    QStringList cameraIds() const { return m_cameraIds; }
    QStringList microphoneIds() const { return m_microphoneIds; }
    QStringList speakerIds() const { return m_speakerIds; }
    bool isMirror() const { return m_mirror; }
    const PreviewFrameConverter &preview() const { return m_converter; }

signals:
    void sigOkClicked();
    void sigClose();
    void sigSetMirror(bool on);
    void sigClassOver();

public slots:
    void on_btnOk_clicked();
    void on_btnClose_clicked();
    void on_btnTestSpeaker_clicked();
    void on_chbMirror_stateChanged(int arg1);
    void on_combCarmera_currentIndexChanged(int index);
    void on_combMacrophone_currentIndexChanged(int index);
    void on_combSpeaker_currentIndexChanged(int index);
    void onPreviewYuvData2(const QByteArray &yuv, int width, int height);
    void slotAudioVolume(int volume);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void buildForm();
    void scaleForm();
    void connectCombos(bool on);
    void finish(bool confirmed);
    VideoEngineBase *engine() const;

    QWidget *m_content = nullptr;
    PopupFader *m_fader = nullptr; // a child
    QLabel *m_title = nullptr;
    QPushButton *m_closeButton = nullptr;
    MyComboBox *m_cameras = nullptr;
    ImageCheckBox *m_mirrorBox = nullptr;
    MyComboBox *m_microphones = nullptr;
    QProgressBar *m_level = nullptr;
    MyComboBox *m_speakers = nullptr;
    QPushButton *m_testSpeaker = nullptr;
    QPushButton *m_okButton = nullptr;

    const bool m_inRoom;
    bool m_mirror = false;
    QStringList m_cameraIds;
    QStringList m_microphoneIds;
    QStringList m_speakerIds;
    PreviewFrameConverter m_converter;
    AgoraDeviceManager *m_devices = nullptr; // null until the first init
    AgoraDeviceManager *const m_givenDevices;
    QPointer<VideoEngineBase> m_engine;
    const bool m_isRecordRoom;
    bool m_speakerTesting = false;
    bool m_previewing = false;
    bool m_closing = false;
};
