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
    return parts.join(QStringLiteral("和"));
}

QString closeText(bool uploading, const QString &whatWaits)
{
    QStringList parts;
    if (uploading)
        parts << QStringLiteral("您有正在上传的课程回放未完成，退出可能导致文件丢失");
    if (!whatWaits.isEmpty())
        parts << QStringLiteral("您有%1尚未送达服务器，将在您下次使用该账号登录时继续发送").arg(whatWaits);
    if (parts.isEmpty())
        return QString();
    return parts.join(QStringLiteral("；")) + QStringLiteral("，是否继续？");
}

QString logoutText(const QString &whatWaits)
{
    if (whatWaits.isEmpty())
        return QString();
    return QStringLiteral("您有%1尚未送达服务器，退出登录后客户端会继续发送；若客户端在送达前关闭，将在您下次使用该账号"
                          "登录时继续发送。是否退出登录？")
        .arg(whatWaits);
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
