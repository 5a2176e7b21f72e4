/*
 * Test doubles that append a line of text to a QStringList the test owns and passes in by pointer,
 * so the order of calls across the host, the engine and the sent commands can be read from it. The
 * list must outlive the doubles and the function made by sendingInto(). Values the code under test
 * asks for, such as the picture address or the mirror state, come from public fields the test sets
 * beforehand. Popup callbacks are stored rather than run, until the test calls pressOk() or
 * pressCancel().
 */
#pragma once

// A classroom window and an RTC engine that note what they are asked, in one
// list of events shared with the commands sent, so a test compares the whole
// story with one QCOMPARE.

#include "classroomhost.h"
#include "videoenginebase.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

// One popup request with the callbacks behind its buttons. The record stays in the list after the
// popup object is gone.
struct RecordedPopup
{
    ClassroomHost::Popup popup;
    std::function<void()> onOk;
    std::function<void()> onCancel;
    QPointer<QObject> shown; // null once taken away
};

class RecordingHost : public ClassroomHost
{
public:
    explicit RecordingHost(QStringList *events)
        : m_events(events)
    { }

    // A real widget, so the application object has to exist before the host is made. It also owns
    // the objects that showPopup() returns.
    QWidget windowWidget;
    QList<RecordedPopup> popups;
    QString classTimeText;
    QString pictureUrl;
    // Counts calls, including those that set the same text again.
    int classTimeUpdates = 0;
    std::function<void(const QString &)> onNotice; // when the test wants the moment

    QWidget *window() override { return &windowWidget; }
    // An image popup is noted as its title followed by "|image", any other kind with its text in
    // that place.
    QObject *showPopup(const Popup &popup, std::function<void()> onOk, std::function<void()> onCancel) override
    {
        *m_events << QStringLiteral("popup %1|%2").arg(popup.title, popup.kind == Popup::Image ? "image" : popup.text);
        // A bare object plays the popup. Deleting it clears the QPointer in the record, which is
        // how a test sees that the popup was taken away; otherwise it goes with windowWidget.
        auto *shown = new QObject(&windowWidget);
        popups.append({popup, std::move(onOk), std::move(onCancel), shown});
        return shown;
    }
    void showNotice(const QString &text, int durationMs) override
    {
        *m_events << QStringLiteral("notice %1 %2").arg(text).arg(durationMs);
        // Called after the event is listed, so the callback already finds its own notice in the
        // list.
        if (onNotice)
            onNotice(text);
    }
    void showLoadingPopup(const QString &text, bool show) override
    {
        *m_events << (show ? QStringLiteral("loading %1").arg(text) : QStringLiteral("loading hidden"));
    }
    void setClassTimeText(const QString &text) override
    {
        // Kept out of the event list: a test reads the latest text and the count here, and clock
        // updates do not disturb its comparison of events.
        classTimeText = text;
        ++classTimeUpdates;
    }
    // Flags are written as digits: true and false give "toolbar 1 0".
    void adjustToolBarPos(bool isCentered, bool isAnimated) override
    {
        *m_events << QStringLiteral("toolbar %1 %2").arg(isCentered).arg(isAnimated);
    }
    void initPushCardWidget() override { *m_events << QStringLiteral("pushCard"); }
    void applyMiniBoardOpen(bool open) override { *m_events << QStringLiteral("miniBoard %1").arg(open); }
    void applyOperationLock(bool locked) override { *m_events << QStringLiteral("lock %1").arg(locked); }
    void reSyncBoards() override { *m_events << QStringLiteral("reSyncBoards"); }
    void settlePeerOnBoards() override { *m_events << QStringLiteral("settlePeer"); }
    void linkLostOnBoards() override { *m_events << QStringLiteral("linkLost"); }
    void peerBackOnBoards() override { *m_events << QStringLiteral("peerBack"); }
    void syncRemoteDocument(bool asTeacher) override
    {
        *m_events << QStringLiteral("syncDocument %1").arg(asTeacher ? "teacher" : "student");
    }
    QString sharedPictureUrl() override { return pictureUrl; }
    void onNetworkStatus(int quality) override { *m_events << QStringLiteral("networkStatus %1").arg(quality); }
    void slotNetworkState(int tx, int rx, int loss, int delay) override
    {
        *m_events << QStringLiteral("networkState %1 %2 %3 %4").arg(tx).arg(rx).arg(loss).arg(delay);
    }
    void showConnectionLost(bool lost) override { *m_events << QStringLiteral("connectionLost %1").arg(lost); }
    void closeWindow() override { *m_events << QStringLiteral("close"); }

    // The last popup's button.
    void pressOk() { popups.last().onOk(); }
    void pressCancel()
    {
        // A popup requested without a cancel callback is passed over, whereas pressOk() needs its
        // callback to be set. Both need at least one recorded popup.
        if (popups.last().onCancel)
            popups.last().onCancel();
    }

private:
    QStringList *m_events;
};

class NotingEngine : public VideoEngineBase
{
public:
    explicit NotingEngine(QStringList *events)
        : m_events(events)
    { }

    bool mirror = false;

    // Widgets are noted by object name, so a test has to name them to tell them apart; a null
    // pointer is written as "null".
    void setOwnerWindow(QWidget *window) override
    {
        *m_events << QStringLiteral("engine owner %1").arg(window ? window->objectName() : "null");
        // Passed on as well as noted, so that the base class still learns its window.
        VideoEngineBase::setOwnerWindow(window);
    }
    void setVideoWidgets(QWidget *local, QWidget *remote) override
    {
        *m_events << QStringLiteral("engine widgets %1 %2")
                         .arg(local ? local->objectName() : "null", remote ? remote->objectName() : "null");
    }
    void setCaremaPixel(int width, int height) override
    {
        *m_events << QStringLiteral("engine pixel %1x%2").arg(width).arg(height);
    }
    void enableVideo(bool on) override { *m_events << QStringLiteral("engine video %1").arg(on); }
    void setRemoteMirror(bool on) override { *m_events << QStringLiteral("engine remoteMirror %1").arg(on); }
    bool isMirror() const override { return mirror; }
    void startAll() override { *m_events << QStringLiteral("engine startAll"); }
    void leaveRoom() override { *m_events << QStringLiteral("engine leave"); }
    void logout() override { *m_events << QStringLiteral("engine logout"); }

private:
    QStringList *m_events;
};

// What the classroom sends, as one event.
inline std::function<void(int, int, const QString &)> sendingInto(QStringList *events)
{
    // Module 3, action 7 and payload "x" are listed as "send 3,7,x".
    return [events](int module, int action, const QString &payload) {
        *events << QStringLiteral("send %1,%2,%3").arg(module).arg(action).arg(payload);
    };
}
