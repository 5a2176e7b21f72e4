#pragma once

#include "mediapacket.h"
#include "udplink.h"

// Sends hello to the link's media server, again every resendMs, until the
// server acknowledges the same vid and aid. AveOk, or AveErrConnectFailed when
// the server refused or stayed silent for timeoutMs.
int joinMediaServer(UdpLink &link, const MediaPacket &hello, int timeoutMs, int resendMs);
