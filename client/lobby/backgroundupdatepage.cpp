/*
 * Keeps one hidden update page per window and brings it to the front when the page signals a newer
 * version. The helper is a direct child of the window, which is how a second attach finds the
 * first, and its event filter passes the window's new size on to the page.
 */
#include "backgroundupdatepage.h"

#include "log/tavrolog.h"

#include <QEvent>
#include <QWidget>

AppAutoUpdate *BackgroundUpdatePage::attach(QWidget *window, AppAutoUpdate::Environment environment,
                                            std::function<bool()> mayShow)
{
    // On such a later call the environment and mayShow arguments are ignored.
    if (auto *existing = window->findChild<BackgroundUpdatePage *>(QString(), Qt::FindDirectChildrenOnly))
        return existing->m_page;
    // Hidden before the check starts: a check that fails, or finds nothing,
    // never shows it.
    auto *page = new AppAutoUpdate(window, true, std::move(environment));
    page->hide();
    auto *host = new BackgroundUpdatePage(window, page, std::move(mayShow));
    // With host as the context object, the connection ends with the helper, so the lambda never
    // runs on a destroyed host.
    QObject::connect(page, &AppAutoUpdate::sigGetNewVersion, host, [host] {
        if (!host->m_page || (host->m_mayShow && !host->m_mayShow()))
            return;
        host->m_page->setGeometry(host->m_window->rect());
        host->m_page->show();
        host->m_page->raise();
        TLOG_INFO(QStringLiteral("update page shown: a newer version is offered"));
    });
    return page;
}

BackgroundUpdatePage::BackgroundUpdatePage(QWidget *window, AppAutoUpdate *page, std::function<bool()> mayShow)
    : QObject(window)
    , m_window(window)
    , m_page(page)
    , m_mayShow(std::move(mayShow))
{
    window->installEventFilter(this);
    page->setGeometry(window->rect());
}

bool BackgroundUpdatePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize && m_page)
        m_page->setGeometry(m_window->rect());
    return QObject::eventFilter(watched, event);
}
