#pragma once

#include <QStringList>

// What reaches Qt's message output (qDebug, qWarning, qCritical, Qt's own
// warnings) from any thread while this object lives, each message also passed
// on as before. One at a time.
class QtMessages
{
public:
    QtMessages();
    ~QtMessages();
    QtMessages(const QtMessages &) = delete;
    QtMessages &operator=(const QtMessages &) = delete;

    QStringList all() const;
    // Those that contain the text.
    QStringList containing(const QString &text) const;
};
