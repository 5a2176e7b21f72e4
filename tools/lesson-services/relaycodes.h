#pragma once

// The codes the relays answer with in loginFailed, logout, joinFailed, left,
// sendError and renewFailed.
namespace RelayCode {
constexpr int Ok = 0;
constexpr int TokenInvalid = 101; // no such token, or not for this account, channel or uid
constexpr int TokenExpired = 102;
constexpr int Replaced = 103; // a second log-in of the account took over
constexpr int NotLoggedIn = 104;
constexpr int NotJoined = 105;
constexpr int TooLong = 106; // a text over 64 KiB
constexpr int BadRequest = 107; // a member is missing or of the wrong type
constexpr int AlreadyIn = 108; // logged in or joined already on this link
constexpr int UidInUse = 109; // another link holds this uid in the channel
constexpr int NotKept = 110; // a log-in's new uid cannot be kept (a full disk): tried again, it may pass
} // namespace RelayCode
