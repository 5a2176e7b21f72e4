// The board service: shapes stored per room, board type, file and page.
#include "backendservice.h"

#include "boardstore.h"
#include "storednames.h"

#include <QJsonObject>

namespace {

// The highest page number accepted, itself included.
constexpr int kMaxPage = 100000;

// The key and page of a board request, each checked: room and file ids name
// stored files, so only plain names pass.
bool readBoardKey(const ServiceCall &call, bool withPage, BoardStore::Key *key, int *page, QString *error)
{
    // The key is filled before it is checked, so it is only to be used when the function returns
    // true.
    key->roomId = call.text(QStringLiteral("roomId"));
    key->fileId = call.text(QStringLiteral("fileId"));
    const QString type = call.text(QStringLiteral("type"));
    if (!isPlainName(key->roomId) || !isPlainName(key->fileId)) {
        *error = QStringLiteral("roomId and fileId must be plain names");
        return false;
    }
    // Comparing the text itself lets through exactly these two spellings; "01" or " 1" is refused
    // although it would convert to a number.
    if (type != QLatin1String("0") && type != QLatin1String("1")) {
        *error = QStringLiteral("type must be 0 or 1");
        return false;
    }
    key->type = type.toInt();
    // Without a page to read, the page pointer is never touched, which is why the fetch below may
    // pass null for it.
    if (!withPage)
        return true;
    // toInt clears ok for empty or non-numeric text, which would otherwise pass as page 0, a valid
    // page.
    bool ok = false;
    *page = call.text(QStringLiteral("pageNum")).toInt(&ok);
    if (!ok || *page < 0 || *page > kMaxPage) {
        *error = QStringLiteral("pageNum must be a page number");
        return false;
    }
    return true;
}

} // namespace

void BackendService::addBoardRoutes()
{
    // A change is answered once it is on disk.
    addLaterRoute(
        kAdminPath + QStringLiteral("blackboard/add"), "POST", [this](const ServiceCall &call, const Answer &answer) {
            BoardStore::Key key;
            int page = 0;
            QString error;
            const QString id = call.text(QStringLiteral("id"));
            if (!readBoardKey(call, true, &key, &page, &error))
                return answer(refuse(CodeBadParameter, error));
            HttpReply refusal;
            // The id names the shape and gets the plain-name check; the content only has to be
            // there and not be empty.
            if (isBadName(QStringLiteral("id"), id, &refusal) || lacks(call, {QStringLiteral("content")}, &refusal))
                return answer(refusal);
            const QString account = QString::fromUtf8(call.request().header("userId"));
            // Asked only after the parameters have passed, so a malformed request gets its own
            // refusal and no journal entry. A refused save never reaches the store.
            if (m_state->refusesBoardSave(account, id)) {
                // The account comes from a request header and is cut to 64 characters, which
                // bounds what one request adds to the journal.
                m_state->journal(
                    QStringLiteral("refusedBoardSaves"),
                    QJsonObject {{QStringLiteral("account"), account.left(64)}, {QStringLiteral("id"), id}});
                // The client gets CodeFail with the general text to try again later; the shape's
                // id goes to the log only.
                return answer(keepingFailed(QStringLiteral("the test controls refuse the saves of shape ") + id));
            }
            // The callback may run after this handler has returned, so it holds its own copies of
            // answer and id and refers to no local.
            m_boards->add(key, page, id, call.text(QStringLiteral("content")), [answer, id](const QString &error) {
                answer(error.isEmpty() ? success(QJsonObject {{QStringLiteral("id"), id}}) : refuse(CodeFail, error));
            });
        });

    addLaterRoute(kAdminPath + QStringLiteral("blackboard/del"), "POST",
                  [this](const ServiceCall &call, const Answer &answer) {
                      BoardStore::Key key;
                      int page = 0;
                      QString error;
                      if (!readBoardKey(call, true, &key, &page, &error))
                          return answer(refuse(CodeBadParameter, error));
                      // One request may remove several shapes: "a,b,c" gives three ids. An empty
                      // text still gives one entry, the empty string, so the loop below runs at
                      // least once.
                      const QStringList ids = call.text(QStringLiteral("id")).split(QLatin1Char(','));
                      HttpReply refusal;
                      // Every id is checked before the store is called, so one bad id refuses the
                      // whole request and nothing is removed.
                      for (const QString &id : ids) {
                          if (isBadName(QStringLiteral("id"), id, &refusal))
                              return answer(refusal);
                      }
                      m_boards->remove(key, page, ids, [answer](int removed, const QString &error) {
                          answer(error.isEmpty() ? success(QJsonObject {{QStringLiteral("removed"), removed}})
                                                 : refuse(CodeFail, error));
                      });
                  });

    // A big board's answer is built on the reads' thread, not on the relays'.
    addLaterRoute(
        kAdminPath + QStringLiteral("blackboard/get"), "POST", [this](const ServiceCall &call, const Answer &answer) {
            BoardStore::Key key;
            QString error;
            if (!readBoardKey(call, false, &key, nullptr, &error))
                return answer(refuse(CodeBadParameter, error));
            // A late answer holds the board as it was when asked: the read takes it now.
            const QString account = QString::fromUtf8(call.request().header("userId"));
            // Fetched before the read so that its callback can carry the delay; the delay is put
            // on the reply and does not hold back the read itself.
            const int delayMs = m_state->takeBoardFetchDelayMs(account);
            // The first function turns the pages into finished envelope bytes and captures
            // nothing, so it shares no state with this thread; the second only wraps those bytes
            // in a reply.
            m_boards->read(
                key, [](const BoardPages &pages) { return success(pages.toJson()).body; },
                [answer, delayMs](const QByteArray &body) { answer(HttpReply::json(body).withDelay(delayMs)); });
            // Only delayed fetches are journalled; an ordinary one leaves no entry.
            if (delayMs > 0) {
                m_state->journal(
                    QStringLiteral("lateBoardFetches"),
                    QJsonObject {{QStringLiteral("account"), account.left(64)}, {QStringLiteral("delayMs"), delayMs}});
            }
        });
}
