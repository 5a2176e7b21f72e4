#pragma once

#include "webview.h"

class QWebChannel;
class QWebEnginePage;
class QWebEngineView;
class ScopedBridgePage;

// The view on QtWebEngine. The bridge reaches the pages' scripts through a
// QWebChannel ("qrc:///qtwebchannel/qwebchannel.js" in the page), which is
// attached only while the main frame shows a page inside the bridge scope.
class QtWebEngineView : public WebView
{
    Q_OBJECT
public:
    explicit QtWebEngineView(QWidget *parent = nullptr);
    ~QtWebEngineView() override;

    void setBridge(const QString &name, QObject *bridge) override;
    void setBridgeScope(const BridgeScope &scope) override;
    void load(const QString &url) override;
    void clearCache() override;

    // For tests that look into the page.
    QWebEnginePage *page() const;

private:
    QWebEngineView *m_view;
    ScopedBridgePage *m_page;
    QWebChannel *m_channel;
};
