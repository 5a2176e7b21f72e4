#pragma once

#include "appautoupdate.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// The lobby window's own update check: a hidden update page over the window
// that checks at once and shows itself, at the window's size, when it offers
// a newer version. The window owns the page; this object only keeps it at
// the window's size.
class BackgroundUpdatePage : public QObject
{
    Q_OBJECT
public:
    // Makes the page the first time and returns it; later calls return the
    // same page. The helper object is a child of the window. An offer is
    // shown only while mayShow (when given) answers true, so that it never
    // covers another update page the user opened.
    static AppAutoUpdate *attach(QWidget *window, AppAutoUpdate::Environment environment = {},
                                 std::function<bool()> mayShow = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    BackgroundUpdatePage(QWidget *window, AppAutoUpdate *page, std::function<bool()> mayShow);

    QWidget *m_window;
    QPointer<AppAutoUpdate> m_page;
    std::function<bool()> m_mayShow;
};
