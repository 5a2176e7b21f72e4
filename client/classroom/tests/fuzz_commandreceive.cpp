// Feeds arbitrary channel messages to the receive path: reassembly, batch
// splitting and command parsing. Each input line is one message, its first
// byte choosing one of four senders and moving the clock. Besides not
// crashing, what is held must stay within the limits, and a batch must read
// as the plain split-and-parse reads it.
#include "commandreassembler.h"
#include "commandwire.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CommandReassembler::Limits limits;
    limits.maxChunks = 8;
    limits.maxMessages = 3;
    limits.maxHeldChars = 4 * CommandWire::kChunkChars;
    limits.expiryMs = 50;
    CommandReassembler reassembler(limits);
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    qint64 nowMs = 0;
    for (const QByteArray &line : input.split('\n')) {
        if (line.isEmpty())
            continue;
        const quint32 uid = quint8(line.at(0)) % 4;
        nowMs += quint8(line.at(0)) % 16;
        const QString batch = reassembler.receive(uid, QString::fromUtf8(line.mid(1)), nowMs);
        if (reassembler.heldMessages() > limits.maxMessages || reassembler.heldChars() > limits.maxHeldChars
            || reassembler.heldChars() < 0)
            std::abort();
        if (batch.isNull())
            continue;
        int invalid = 0;
        const auto commands = CommandWire::parseBatch(batch, &invalid);
        // The one-pass reading of the batch against the plain one.
        QVector<CommandWire::Command> plain;
        int plainInvalid = 0;
        for (const QString &part : batch.split(CommandWire::batchMarker())) {
            CommandWire::Command command;
            if (CommandWire::parseCommand(part, &command))
                plain << command;
            else
                ++plainInvalid;
        }
        if (invalid != plainInvalid || commands.size() != plain.size())
            std::abort();
        for (int i = 0; i < plain.size(); ++i) {
            if (commands[i].moduleCode != plain[i].moduleCode || commands[i].actionCode != plain[i].actionCode
                || commands[i].payload != plain[i].payload)
                std::abort();
        }
    }
    return 0;
}
