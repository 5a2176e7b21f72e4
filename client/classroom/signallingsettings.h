#pragma once

#include <QByteArray>
#include <QUrl>

// Deployment values of the signalling service and the media relay, read from the user's settings
// on every call:
//   Rtc/scheme      "wss"     "ws" only when set so
//   Rtc/host        "signalling.orbi.example"
//   Rtc/appId       32 lowercase hexadecimal digits; never logged
//   Command/pendingLimit   20000  commands waiting for the channel
//   Command/chunkExpiryMs  60000  how long an unfinished chunked message is kept
namespace SignallingSettings {

QUrl relayUrl();
// The media relay on the same host: "<scheme>://<host>/media".
QUrl mediaRelayUrl();
QByteArray appId();
int pendingLimit();
int reassemblyExpiryMs();

} // namespace SignallingSettings
