#pragma once

#include <QString>

// What the document commands (module 32) ask of a document view. Every
// operation does nothing by default, so a view overrides what it acts on.
// Views are destroyed as widgets, never through this interface.
class Presenter
{
public:
    virtual void applyFileIdAnswer(QString payload) { Q_UNUSED(payload) } // 1: the student's {fileId, teacherId, page}
    virtual void applyAction2(QString payload) { Q_UNUSED(payload) } // 2: sent by no client
    virtual void showPicture(QString payload) { Q_UNUSED(payload) } // 32: "close" or a picture URL
    virtual void scrollView(double ratio) { Q_UNUSED(ratio) } // 21: 0.0 top to 1.0 bottom; finite
    virtual void applyAction22() { } // sent by no client
    virtual void applyAction23() { } // sent by no client
    virtual void playTo(QString json) { Q_UNUSED(json) } // 24: {fileId, teacherId, currentPage}
    virtual void openByFileIdAndPlayTo(QString json) { Q_UNUSED(json) } // 25: the same record
    virtual void syncRemote() { } // 26: the peer asks for the whole state
    virtual void closeDocument(bool isClean) { Q_UNUSED(isClean) } // 27: true closes for good
    virtual void restorDoc(QString payload) { Q_UNUSED(payload) } // 28
    virtual void rotateDoc(bool vertical) { Q_UNUSED(vertical) } // 29: whole page (true) or fit to width
    virtual void answerScrollRatio() { } // 30: the peer asks for the scroll ratio
    virtual void showMainPanelPage(int page) { Q_UNUSED(page) } // 31: the blank main board's page, from 0

protected:
    Presenter() = default;
    ~Presenter() = default;
};
