#pragma once

#include "webview.h"

#include <QStringList>

// A view that loads nothing: it records what it is asked to do, and a test
// raises the load results and full-screen requests.
class FakeWebView : public WebView
{
    Q_OBJECT
public:
    using WebView::WebView;

    void setBridge(const QString &name, QObject *bridge) override
    {
        m_bridgeName = name;
        m_bridge = bridge;
    }
    void setBridgeScope(const BridgeScope &scope) override { m_scope = scope; }
    void load(const QString &url) override
    {
        m_loads.append(url);
        emit loadStarted();
    }
    void clearCache() override { ++m_cacheClears; }

    void finishLoad(bool ok)
    {
        emit loadProgress(100);
        emit loadFinished(ok);
    }
    void requestFullScreen(bool on) { emit fullScreenRequested(on); }

    QStringList loads() const { return m_loads; }
    QString bridgeName() const { return m_bridgeName; }
    QObject *bridge() const { return m_bridge; }
    // Whether the page at url would reach the bridge.
    bool bridgeReaches(const QUrl &url) const { return m_bridge && m_scope.allows(url); }
    int cacheClears() const { return m_cacheClears; }

private:
    QStringList m_loads;
    QString m_bridgeName;
    QObject *m_bridge = nullptr;
    BridgeScope m_scope;
    int m_cacheClears = 0;
};
