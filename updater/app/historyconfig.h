#pragma once

#include <QDateTime>
#include <QString>

// What one updater run leaves for the next, per role: when the client was
// last told of an update, whether an offer is outstanding or was turned down,
// and how the last upgrade ended. Every setter writes the whole file.
class HistoryConfig
{
public:
    HistoryConfig();

    // Reads the file when it exists; later saves go to path either way.
    void load(const QString &path);
    void save();

    void setDestVersion(const QString &version);
    void setPreVersion(const QString &version);
    void setLastNotifyTime(const QDateTime &time);
    void setLastUpgradeTime(const QDateTime &time);
    void setNotified(bool notified);
    void setCancelled(bool cancelled);
    void setLastUpgradeStatus(int status);

    bool exists() const { return m_exists; }
    bool cancelled() const { return m_cancelled; }
    QDateTime lastNotifyTime() const { return m_lastNotifyTime; }
    QString preVersion() const { return m_preVersion; }
    QString destVersion() const { return m_destVersion; }
    QDateTime lastUpgradeTime() const { return m_lastUpgradeTime; }
    bool notified() const { return m_notified; }
    int lastUpgradeStatus() const { return m_lastUpgradeStatus; }

private:
    QString m_destVersion;
    QString m_preVersion;
    QDateTime m_lastNotifyTime;
    QDateTime m_lastUpgradeTime;
    bool m_notified = false;
    bool m_cancelled = false;
    int m_lastUpgradeStatus = 0;
    bool m_exists = false;
    QString m_path;
};
