#pragma once

#include <QHash>
#include <QObject>

class QNetworkAccessManager;
class QNetworkReply;

// The access managers of one nyHttpApi. Later requests go through the current
// one; after a catch-all failure a fresh one takes its place. Each manager
// runs a thread of its own, so a replaced one is freed as soon as the last
// reply made through it is gone, and not before: a reply outliving its
// manager would be cut off.
class nyAccessManagers : public QObject
{
    Q_OBJECT
public:
    explicit nyAccessManagers(QObject *parent = nullptr);
    ~nyAccessManagers() override;

    QNetworkAccessManager *current() const { return m_current; }
    // Holds the reply's manager until the reply is destroyed; returns reply.
    QNetworkReply *track(QNetworkReply *reply);
    // Puts a fresh manager in place of `failed` when that one is still the
    // current one (several replies of one manager may fail together).
    void renew(QNetworkAccessManager *failed);

private:
    void release(QNetworkAccessManager *manager);

    QNetworkAccessManager *m_current;
    QHash<QNetworkAccessManager *, int> m_replyCounts;
};
