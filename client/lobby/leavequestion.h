#pragma once

#include <QString>

#include <functional>

class PopupWarningWidget;
class QWidget;

// The question the lobby asks before the person leaves (closes the client or
// logs out) while something has not reached the services yet.
namespace LeaveQuestion {

// What waits for the services, and of it what lives in memory only: that is
// lost when the client ends, the rest is sent at the account's next login.
struct Waiting
{
    int classEnds = 0;
    int boardChanges = 0;
    int classEndsNotOnDisk = 0;
    int boardChangesNotOnDisk = 0;
};

// What waits, in the person's words ("下课请求", "3条板书", joined); empty
// when nothing waits.
QString whatWaits(int classEnds, int boardChanges);
// Empty when there is nothing to ask.
QString closeText(bool uploading, const Waiting &waiting);
QString logoutText(const Waiting &waiting);
// Shows the question over the parent: "确定退出" runs leave, "我再想想"
// changes nothing; the popup is deleted once answered.
PopupWarningWidget *ask(QWidget *parent, const QString &name, const QString &title, const QString &text,
                        const std::function<void()> &leave);

} // namespace LeaveQuestion
