#include "scriptedstore.h"

#include "session/apppaths.h"
#include "session/settings.h"

ScriptedStore::ScriptedStore()
{
    clock.start();
}

void ScriptedStore::addWriting(const QString &, const QString &, const QString &, const QString &, const QString &id,
                               const QByteArray &content, WriteDone done)
{
    attempt(
        QStringLiteral("add ") + id, [this, id, content] { stored.insert(id, content); }, std::move(done));
}

void ScriptedStore::deleteWritings(const QString &, const QString &, const QString &, const QString &,
                                   const QString &ids, WriteDone done)
{
    attempt(
        QStringLiteral("del ") + ids,
        [this, ids] {
            for (const QString &id : ids.split(QLatin1Char(',')))
                stored.remove(id);
        },
        std::move(done));
}

void ScriptedStore::answerNewest(bool isSuccess)
{
    auto [apply, done] = std::move(held.back());
    held.pop_back();
    if (isSuccess)
        apply();
    done({isSuccess, isSuccess ? 0 : 102, QString()});
}

void ScriptedStore::attempt(const QString &call, std::function<void()> apply, WriteDone done)
{
    calls << call;
    callMs << clock.elapsed();
    if (beforeAnswer)
        beforeAnswer(call);
    if (hold) {
        held.emplace_back(std::move(apply), std::move(done));
    } else if (!refusedId.isEmpty()
               && call.split(QLatin1Char(' ')).last().split(QLatin1Char(',')).contains(refusedId)) {
        done(refusal);
    } else if (refuseCode != 0 && refusalsLeft != 0) {
        if (refusalsLeft > 0)
            --refusalsLeft;
        done({false, refuseCode, QStringLiteral("refused")});
    } else {
        apply();
        done({true, 0, QString()});
    }
}

BoardChangeQueue::Limits fastQueueLimits()
{
    BoardChangeQueue::Limits limits;
    limits.firstPauseMs = 100;
    limits.longestPauseMs = 400;
    return limits;
}

void useBoardServiceAt(const QString &baseUrl)
{
    writeSetting(userSettingsFile(), "Service", "host", baseUrl);
    writeSetting(userSettingsFile(), "Service", "allowPlainHttp", 1);
    writeSetting(userSettingsFile(), "Service", "appKey", "board key");
}

QString boardAddPath()
{
    return QStringLiteral("/durazud/service_admin_platform/blackboard/add");
}
