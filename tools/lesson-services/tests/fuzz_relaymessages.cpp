// The relays' message readers on arbitrary bytes: as a control text for each
// relay and as a media frame. A frame read as good must be exactly as long
// as its header says. What the signalling relay writes for a command read as
// good must be what QJsonDocument writes for it, and a message read without
// QJsonDocument must be what QJsonDocument reads.
#include "flatjsoncheck.h"
#include "mediamessage.h"
#include "relaymessage.h"
#include "signallingrequest.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QString text = QString::fromUtf8(bytes);
    bool readFlat = false;
    if (!flatReadsAsJsonDocument(text, &readFlat))
        std::abort();
    QString error;
    SignallingRequest signalling;
    if (SignallingRequest::read(text, &signalling, &error) == SignallingRequest::Valid
        && signalling.op == SignallingRequest::Send) {
        if (!signalling.id.isString() && !signalling.id.isDouble())
            std::abort();
        const QString account = signalling.text.left(16);
        const quint32 uid = quint32(signalling.text.size()) * 2654435761u;
        const QJsonObject message {{QStringLiteral("channel"), signalling.channel},
                                   {QStringLiteral("account"), account},
                                   {QStringLiteral("uid"), qint64(uid)},
                                   {QStringLiteral("text"), signalling.text}};
        if (RelayMessage::channelMessage(signalling.channel, account, uid, signalling.text)
                != RelayMessage::make(QStringLiteral("message"), message)
            || RelayMessage::sent(signalling.id)
                != RelayMessage::make(QStringLiteral("sent"), {{QStringLiteral("id"), signalling.id}}))
            std::abort();
    }
    MediaRequest media;
    if (MediaRequest::read(text, &media, &error) == MediaRequest::Valid && media.op == MediaRequest::Join
        && media.uid == 0)
        std::abort();
    MediaFrame frame;
    switch (MediaFrame::read(bytes, &frame)) {
    case MediaFrame::Video:
        if (frame.width % 2 || frame.height % 2 || frame.width > MediaFrame::kMaxWidth
            || bytes.size() != MediaFrame::kHeaderBytes + frame.width * frame.height * 3 / 2)
            std::abort();
        break;
    case MediaFrame::Audio:
        if (bytes.size() != MediaFrame::kHeaderBytes + MediaFrame::kAudioBytes)
            std::abort();
        break;
    case MediaFrame::Invalid:
        break;
    }
    return 0;
}
