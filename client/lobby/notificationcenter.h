#pragma once

#include <QObject>

class QWidget;

// The process's hub of update notifications, through which the web shell
// window and the update pages meet without knowing each other.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    // Made on first use and kept for the life of the process.
    static NotificationCenter *instance();

signals:
    // An update page could not start the updater for a check.
    void signal_appcastError();
    // The web shell window finished loading its start page.
    void signal_startPageLoadFinished(QWidget *widget);

private:
    NotificationCenter() = default;
};
