#include "videoenginebase.h"

#include "videoplaywidget.h"

VideoEngineBase::VideoEngineBase(QObject *parent)
    : QObject(parent)
{ }

VideoEngineBase::~VideoEngineBase()
{
    m_localView = nullptr;
    m_remoteView = nullptr;
}

void VideoEngineBase::setVideoWidgets(QWidget *local, QWidget *remote)
{
    m_localWindow = local;
    m_remoteWindow = remote;
}

QString VideoEngineBase::ownUidText() const
{
    std::lock_guard<std::mutex> lock(m_uidTextMutex);
    return m_ownUidText;
}

QString VideoEngineBase::remoteUidText() const
{
    std::lock_guard<std::mutex> lock(m_uidTextMutex);
    return m_remoteUidText;
}

void VideoEngineBase::setOwnUidText(const QString &text)
{
    std::lock_guard<std::mutex> lock(m_uidTextMutex);
    m_ownUidText = text;
}

void VideoEngineBase::setRemoteUidText(const QString &text)
{
    std::lock_guard<std::mutex> lock(m_uidTextMutex);
    m_remoteUidText = text;
}
