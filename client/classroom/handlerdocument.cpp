#include "handlerdocument.h"

#include "payloadnumbers.h"
#include "presenter.h"

HandlerDocument::HandlerDocument(Presenter *presenter)
    : m_presenter(presenter)
{ }

bool HandlerDocument::handle(quint32 actionCode, const QString &payload)
{
    if (!m_presenter)
        return false;
    switch (actionCode) {
    case 1:
        m_presenter->applyFileIdAnswer(payload);
        break;
    case 2:
        m_presenter->applyAction2(payload);
        break;
    case 21:
        m_presenter->scrollView(PayloadNumbers::decimal(payload));
        break;
    case 22:
        m_presenter->applyAction22();
        break;
    case 23:
        m_presenter->applyAction23();
        break;
    case 24:
        m_presenter->playTo(payload);
        break;
    case 25:
        m_presenter->openByFileIdAndPlayTo(payload);
        break;
    case 26:
        m_presenter->syncRemote();
        break;
    case 27:
        m_presenter->closeDocument(PayloadNumbers::integer(payload) != 0);
        break;
    case 28:
        m_presenter->restorDoc(payload);
        break;
    case 29:
        m_presenter->rotateDoc(PayloadNumbers::integer(payload) != 0);
        break;
    case 30:
        m_presenter->answerScrollRatio();
        break;
    case 31:
        m_presenter->showMainPanelPage(PayloadNumbers::integer(payload));
        break;
    case 32:
        m_presenter->showPicture(payload);
        break;
    default:
        return false;
    }
    return true;
}
