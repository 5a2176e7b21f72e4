/*
 * Keeps the device lists and current ids in plain fields; the getters return references, so
 * callers can change the stored lists directly, and the setters take an id without looking it up
 * in them.
 */
#include "devicemanagerbase.h"

DeviceManagerBase::DeviceManagerBase(QObject *parent)
    : QObject(parent)
{ }

QList<QString> &DeviceManagerBase::AudioInputList()
{
    return m_audioInputList;
}

QList<QString> &DeviceManagerBase::AudioOutputList()
{
    return m_audioOutputList;
}

QList<QString> &DeviceManagerBase::VideoList()
{
    return m_videoList;
}

bool DeviceManagerBase::SetCurrentAudioInput(const QString &id)
{
    m_currentAudioInput = id;
    return true;
}

bool DeviceManagerBase::SetCurrentAudioOutput(const QString &id)
{
    m_currentAudioOutput = id;
    return true;
}

bool DeviceManagerBase::SetCurrentVideo(const QString &id)
{
    m_currentVideo = id;
    return true;
}
