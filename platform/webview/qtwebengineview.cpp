#include "qtwebengineview.h"

#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

// Attaches the channel for pages inside the scope and takes it away from all
// others before their scripts run.
class ScopedBridgePage : public QWebEnginePage
{
public:
    ScopedBridgePage(QWebChannel *channel, QObject *parent)
        : QWebEnginePage(parent)
        , m_channel(channel)
    { }

    void setScope(const BridgeScope &scope) { m_scope = scope; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame)
            setWebChannel(m_scope.allows(url) ? m_channel : nullptr);
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

private:
    QWebChannel *m_channel;
    BridgeScope m_scope;
};

QtWebEngineView::QtWebEngineView(QWidget *parent)
    : WebView(parent)
    , m_view(new QWebEngineView(this))
    , m_channel(new QWebChannel(this))
{
    m_page = new ScopedBridgePage(m_channel, m_view);
    m_view->setPage(m_page);
    // The lobby pages are an application, not a browser: no reload or
    // inspect menu.
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    connect(m_view, &QWebEngineView::loadStarted, this, &WebView::loadStarted);
    connect(m_view, &QWebEngineView::loadProgress, this, &WebView::loadProgress);
    connect(m_view, &QWebEngineView::loadFinished, this, &WebView::loadFinished);
    connect(m_page, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        request.accept();
        emit fullScreenRequested(request.toggleOn());
    });
}

QtWebEngineView::~QtWebEngineView() = default;

void QtWebEngineView::setBridge(const QString &name, QObject *bridge)
{
    m_channel->registerObject(name, bridge);
}

void QtWebEngineView::setBridgeScope(const BridgeScope &scope)
{
    m_page->setScope(scope);
}

void QtWebEngineView::load(const QString &url)
{
    m_view->load(QUrl(url));
}

void QtWebEngineView::clearCache()
{
    m_page->profile()->clearHttpCache();
}

QWebEnginePage *QtWebEngineView::page() const
{
    return m_page;
}
