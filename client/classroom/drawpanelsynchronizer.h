#pragma once

#include <QString>

// The whiteboard synchroniser as the history commands (modules 64 and 65)
// reach it; implemented by the whiteboard.
class DrawPanelSynchronizer
{
public:
    virtual ~DrawPanelSynchronizer() = default;

    virtual void responseCurrentStatus() = 0;
    virtual void responseAllShapes() = 0;
    virtual void compareDrawHistoryList(QString shapeIds) = 0;
    virtual void receiveHistoreShape(QString shapeJson) = 0;
    virtual void getDrawHistoryShapes(QString shapeIds) = 0;
    virtual void responseFileId() = 0;
    // The store took changes of the named files (joined by ",") that the
    // peer may never have sent live: they are fetched again.
    virtual void fetchStoredAgain(QString fileIds) = 0;
};
