#pragma once

#include <QObject>

// The object a web view publishes to its pages' scripts: its public slots
// become callable from the page and its signals reach the page's handlers.
// How it is published is the view's business; a bridge only derives from
// this class.
class NyWebEngineBridge : public QObject
{
    Q_OBJECT
public:
    explicit NyWebEngineBridge(QObject *parent = nullptr);
    ~NyWebEngineBridge() override;
};
