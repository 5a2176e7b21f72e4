#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// One control message a client sends to the media relay.
struct MediaRequest
{
    enum Op { Join, Leave, RenewToken, Ping };
    enum Reading { Valid, BadMembers, UnknownOp };

    Op op = Join;
    QString channel; // join
    quint32 uid = 0; // join
    QString token; // join, renewToken
    QJsonValue t; // ping: a number, echoed back

    // As SignallingRequest::read.
    static Reading read(const QString &message, MediaRequest *request, QString *error);
};

// A binary message of the media relay: a 16-byte little-endian header
// (uint32 uid, uint16 width, uint16 height, uint64 capture ms), then exactly
// width x height x 3 / 2 bytes of I420 for a video frame (even sizes, at most
// 1920 x 1080), or, with width and height 0, 20 ms of 16 kHz mono signed
// 16-bit PCM (640 bytes).
struct MediaFrame
{
    static constexpr int kHeaderBytes = 16;
    static constexpr int kMaxWidth = 1920;
    static constexpr int kMaxHeight = 1080;
    static constexpr int kAudioBytes = 640;
    static constexpr int kMaxBytes = kHeaderBytes + kMaxWidth * kMaxHeight * 3 / 2;

    enum Kind { Invalid, Video, Audio };

    quint32 uid = 0;
    quint16 width = 0;
    quint16 height = 0;
    quint64 captureMs = 0;

    // The frame's kind with its header read; Invalid for any other message.
    static Kind read(const QByteArray &message, MediaFrame *frame);
    // The header followed by payload.
    QByteArray encode(const QByteArray &payload) const;
    // Writes uid into the header of a message read as a frame.
    static void setUid(QByteArray *message, quint32 uid);
};
