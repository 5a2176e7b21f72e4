#include "http/nyaccessmanagers.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

nyAccessManagers::nyAccessManagers(QObject *parent)
    : QObject(parent)
    , m_current(new QNetworkAccessManager(this))
{ }

nyAccessManagers::~nyAccessManagers()
{
    // The replies still open are deleted with their nyReply objects after
    // this; their managers must outlive them.
    for (QNetworkAccessManager *manager :
         findChildren<QNetworkAccessManager *>(QString(), Qt::FindDirectChildrenOnly)) {
        manager->setParent(nullptr);
        manager->deleteLater();
    }
}

QNetworkReply *nyAccessManagers::track(QNetworkReply *reply)
{
    QNetworkAccessManager *manager = reply->manager();
    ++m_replyCounts[manager];
    // Tied to this object: once it is gone, nothing is left to count.
    connect(reply, &QObject::destroyed, this, [this, manager] { release(manager); });
    return reply;
}

void nyAccessManagers::renew(QNetworkAccessManager *failed)
{
    if (failed != m_current)
        return;
    m_current = new QNetworkAccessManager(this);
    if (!m_replyCounts.contains(failed))
        failed->deleteLater();
}

void nyAccessManagers::release(QNetworkAccessManager *manager)
{
    auto count = m_replyCounts.find(manager);
    if (count == m_replyCounts.end() || --*count > 0)
        return;
    m_replyCounts.erase(count);
    if (manager != m_current)
        manager->deleteLater();
}
