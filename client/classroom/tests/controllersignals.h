/*
 * Writes every connected signal down as one short text, so that a test can compare the order and
 * the arguments of what a controller emitted with a plain list of strings. The connections are
 * made once, at construction, and whatever was emitted before that is not recorded. Camera frames
 * add a text like the other signals, and their bytes go to one of two further lists. Tests read
 * these lists directly and clear them between steps, and with queued signals the event loop has to
 * run before a text shows up.
 */
#pragma once

#include "agoracontroller.h"

#include <QObject>
#include <QStringList>

// What a controller signalled, in order, as texts; lives on the test's
// thread, so signals from engine threads arrive queued, as the classroom's do.
class ControllerSignals : public QObject
{
public:
    explicit ControllerSignals(AgoraController *controller)
    {
        VideoEngineBase *engine = controller;
        connect(engine, &VideoEngineBase::sigNetworkQuality, this, [this](int q) { add("quality %1", q); });
        connect(engine, &VideoEngineBase::signalSessionOff, this, [this] { texts << "sessionOff"; });
        connect(engine, &VideoEngineBase::signalUserIn, this, [this] { texts << "userIn"; });
        connect(engine, &VideoEngineBase::signalUserOut, this, [this] { texts << "userOut"; });
        connect(engine, &VideoEngineBase::sigPeerPresence, this,
                [this](bool here) { texts << (here ? "peerHere" : "peerAway"); });
        connect(engine, &VideoEngineBase::signalLoginSuccess, this, [this] { texts << "loginSuccess"; });
        connect(engine, &VideoEngineBase::sigLoginResult, this, [this](const QString &t) { texts << "login " + t; });
        connect(engine, &VideoEngineBase::sigStartAllResult, this, [this](bool ok, const QString &t) {
            // Both values go into one arg call, so a percent sign inside t is not taken for a
            // place marker. With an empty t the blank before it stays: success reads "startAll
            // true ".
            texts << QStringLiteral("startAll %1 %2").arg(ok ? "true" : "false", t);
        });
        connect(engine, &VideoEngineBase::sigOnDisconnected, this, [this] { texts << "disconnected"; });
        connect(engine, &VideoEngineBase::sigOnReconnected, this, [this] { texts << "reconnected"; });
        connect(engine, &VideoEngineBase::sigPreviewYuvDataLocal, this,
                [this](const QByteArray &yuv, int w, int h, int tw) { frame("local", yuv, w, h, tw); });
        connect(engine, &VideoEngineBase::sigPreviewYuvDataRemote, this,
                [this](const QByteArray &yuv, int w, int h, int tw) { frame("remote", yuv, w, h, tw); });
        connect(engine, &VideoEngineBase::sigShowLocalCarema, this, [this] { texts << "showLocal"; });
        connect(engine, &VideoEngineBase::sigShowRemoteCarema, this, [this] { texts << "showRemote"; });
        connect(engine, &VideoEngineBase::signalAudioVolume, this, [this](int v) { add("volume %1", v); });
        connect(engine, &VideoEngineBase::sigRaiseLock, this, [this] { texts << "raiseLock"; });
        connect(engine, &VideoEngineBase::sigJoinRoomFailed, this,
                [this](const QString &t) { texts << "failed " + t; });
        connect(engine, &VideoEngineBase::sigNetworkState, this, [this](int tx, int rx, int loss, int delay) {
            texts << QStringLiteral("state %1 %2 %3 %4").arg(tx).arg(rx).arg(loss).arg(delay);
        });
    }

    // Compares whole texts, so it suits signals without arguments; for "quality 3" and the like
    // use startingWith.
    int count(const QString &text) const { return texts.count(text); }
    // Keeps the order of emission: the prefix "peer" gives "peerHere" and "peerAway" as they came.
    QStringList startingWith(const QString &prefix) const
    {
        QStringList found;
        for (const QString &text : texts)
            if (text.startsWith(prefix))
                found << text;
        return found;
    }

    QStringList texts;
    QList<QByteArray> localFrames;
    QList<QByteArray> remoteFrames;

private:
    // The format must hold %1; "volume %1" with 80 gives "volume 80".
    void add(const char *format, int value) { texts << QString::fromLatin1(format).arg(value); }
    // A 640 by 480 local frame with a true width of 638 reads "local 640x480 638".
    void frame(const char *side, const QByteArray &yuv, int w, int h, int trueWidth)
    {
        texts << QStringLiteral("%1 %2x%3 %4").arg(QLatin1String(side)).arg(w).arg(h).arg(trueWidth);
        (QLatin1String(side) == QLatin1String("local") ? localFrames : remoteFrames) << yuv;
    }
};
