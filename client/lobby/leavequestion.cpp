/*
 * Turns counts of unsent work into the Chinese questions asked before leaving, and shows such a
 * question in a popup. closeText and logoutText both name what waits through whatWaits and add its
 * fate through fateOnceEnded; ask then takes the finished text and the action to run. Nothing is
 * remembered between calls.
 */
#include "leavequestion.h"

#include "popupwarningwidget.h"

#include <QStringList>

namespace LeaveQuestion {

QString whatWaits(int classEnds, int boardChanges)
{
    QStringList parts;
    if (classEnds > 0)
        parts << QStringLiteral("下课请求");
    if (boardChanges > 0)
        parts << QStringLiteral("%1条板书").arg(boardChanges);
    // With one part the joining word does not appear; whatWaits(1, 3) gives "下课请求和3条板书". Class
    // ends are named without their number.
    return parts.join(QStringLiteral("和"));
}

namespace {

// What becomes of what waits once the client ends: what is on disk is sent
// at the next login, what lives in memory only is lost. lostWhen says when.
QString fateOnceEnded(const Waiting &waiting, const QString &lostWhen)
{
    const QString sentLater = QStringLiteral("将在您下次使用该账号登录时继续发送");
    const QString lost = whatWaits(waiting.classEndsNotOnDisk, waiting.boardChangesNotOnDisk);
    if (lost.isEmpty())
        return sentLater;
    // Decides between two sentences: with 2 board changes waiting and 1 not on disk something is
    // kept, so both fates are told; with 1 of 1 not on disk all is lost.
    const bool someKept
        = waiting.classEnds > waiting.classEndsNotOnDisk || waiting.boardChanges > waiting.boardChangesNotOnDisk;
    if (!someKept)
        return QStringLiteral("它们未能保存到本机，%1将会丢失").arg(lostWhen);
    return QStringLiteral("其中%1未能保存到本机，%2将会丢失，其余%3").arg(lost, lostWhen, sentLater);
}

} // namespace

QString closeText(bool uploading, const Waiting &waiting)
{
    QStringList parts;
    if (uploading)
        parts << QStringLiteral("您有正在上传的课程回放未完成，退出可能导致文件丢失");
    const QString waits = whatWaits(waiting.classEnds, waiting.boardChanges);
    if (!waits.isEmpty())
        parts
            << QStringLiteral("您有%1尚未送达服务器，%2").arg(waits, fateOnceEnded(waiting, QStringLiteral("退出后")));
    if (parts.isEmpty())
        return QString();
    // An unfinished upload and unsent work share one question, so the closing words are added
    // once, after the join.
    return parts.join(QStringLiteral("；")) + QStringLiteral("，是否继续？");
}

QString logoutText(const Waiting &waiting)
{
    const QString waits = whatWaits(waiting.classEnds, waiting.boardChanges);
    if (waits.isEmpty())
        return QString();
    return QStringLiteral("您有%1尚未送达服务器，退出登录后客户端会继续发送；若客户端在送达前关闭，%2。是否退出登录？")
        .arg(waits, fateOnceEnded(waiting, QString()));
}

PopupWarningWidget *ask(QWidget *parent, const QString &name, const QString &title, const QString &text,
                        const std::function<void()> &leave)
{
    auto *question
        = new PopupWarningWidget(title, text, QStringLiteral("确定退出"), QStringLiteral("我再想想"), parent);
    question->setObjectName(name);
    question->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(question, &PopupWarningWidget::sigOkClicked, parent, leave);
    question->show();
    question->raise();
    return question;
}

} // namespace LeaveQuestion
