#pragma once

#include <QList>
#include <QObject>
#include <QString>

// Device lists and the current device of each kind, kept in fields; the
// engine-backed manager below overrides the selection.
class DeviceManagerBase : public QObject
{
    Q_OBJECT
public:
    explicit DeviceManagerBase(QObject *parent = nullptr);

    virtual QList<QString> &AudioInputList();
    virtual QList<QString> &AudioOutputList();
    virtual QList<QString> &VideoList();
    // Store the id as the current device of the kind; always true.
    virtual bool SetCurrentAudioInput(const QString &id);
    virtual bool SetCurrentAudioOutput(const QString &id);
    virtual bool SetCurrentVideo(const QString &id);

protected:
    QList<QString> m_audioInputList;
    QList<QString> m_audioOutputList;
    QList<QString> m_videoList;
    QString m_currentAudioInput;
    QString m_currentAudioOutput;
    QString m_currentVideo;
};
