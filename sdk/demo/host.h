#pragma once

#include "callbackreceipt.h"
#include "hostloop.h"
#include "hostoptions.h"
#include "hostreactions.h"
#include "pcmfeeder.h"
#include "roomlisteners.h"

#include <memory>
#include <set>
#include <string>

class EventLog;

// One member of a room through the SDK: logs in, joins, publishes and plays
// as asked, sends its texts to the other member once it is there, stays, and
// leaves cleanly. The SDK is process-wide, so one Host per process.
class Host : public HostReactions
{
public:
    Host(const HostOptions &options, EventLog &events);

    // The process's exit status: 0 when no step failed.
    int run();

    void peerArrived(const std::string &sessionId) override;
    void streamOffered(const std::string &streamId) override;
    void streamResult(const std::string &id, bool ok, const std::string &message, int code) override;
    void streamLost(const std::string &id) override;
    void streamBack(const std::string &id) override;
    void sessionFailed(std::chrono::steady_clock::time_point heardAt) override;
    // A line read from standard input while the host stays.
    void command(const std::string &line);

private:
    // A receipt's handler that prints `done`, or an error about `what`.
    CallbackReceipt::Handler reports(const char *done, const char *what);
    // A receipt's handler that sets `outcome` on the loop: 1 done, -1 failed.
    CallbackReceipt::Handler settles(int &outcome, const char *what);
    // Runs the loop until `outcome` is set; true when it is 1. Without an
    // answer in time, the error says `silence`.
    bool awaitOutcome(const int &outcome, const char *what, const std::string &silence = "no answer");
    // Why the login failed: `failure`, unless the server turns this host
    // away, which the SDK does not tell.
    std::string loginFailure(const std::string &failure) const;
    bool start();
    bool logIn();
    bool join();
    void publish();
    void stay();
    // How loud each stream was over the last second.
    void reportSound();
    void leave();
    void saveSound();

    const HostOptions m_options;
    EventLog &m_events;
    HostLoop m_loop;
    RoomListeners m_listeners;
    // Set on the loop: 0 waiting, 1 done, -1 failed.
    int m_login = 0;
    // When the login was asked for; a failure the SDK reported before is
    // not the login's.
    HostLoop::Clock::time_point m_loginAskedAt = HostLoop::Clock::time_point::max();
    int m_joined = 0;
    // Receipts must outlive their requests; they live as long as the host.
    CallbackReceipt m_loginReceipt;
    CallbackReceipt m_joinReceipt;
    CallbackReceipt m_chatReceipt;
    CallbackReceipt m_rpcReceipt;
    CallbackReceipt m_packageReceipt;
    std::string m_publishId;
    std::string m_publishSize;
    // The WAV file's sound published with --audio FILE.
    std::unique_ptr<PcmFeeder> m_outsideSound;
    std::string m_peerSession;
    std::set<std::string> m_plays;
    // Publication and plays that lost their media server and are not back.
    std::set<std::string> m_lost;
};
