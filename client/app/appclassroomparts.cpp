#include "appclassroomparts.h"

#include "avsettingwidget.h"
#include "classroompartadapters.h"
#include "commandsubject.h"
#include "documentmanagerwidget.h"
#include "documentwidget.h"
#include "fontsetting.h"
#include "mainwindowtoolbarwidget.h"
#include "miniboard.h"
#include "popupimagewidget.h"
#include "popuptext.h"
#include "popupwarningwidget.h"
#include "popupwidget.h"
#include "session/sessioninfo.h"
#include "tavrodocmanager.h"

AppClassroomParts::AppClassroomParts(const Collaborators &collaborators)
    : m_collaborators(collaborators)
{ }

SessionInfo *AppClassroomParts::session() const
{
    return m_collaborators.session ? m_collaborators.session : SessionInfo::instance();
}

TavroDocManager *AppClassroomParts::documents() const
{
    return m_collaborators.documents ? m_collaborators.documents : TavroDocManager::instance();
}

CommandSubject *AppClassroomParts::subject() const
{
    return m_collaborators.subject ? m_collaborators.subject : CommandSubject::instance();
}

DocumentViewPart *AppClassroomParts::createDocumentView(QWidget *parent)
{
    if (!m_collaborators.boardParts)
        return nullptr;
    DocumentWidgetServices services;
    services.session = session();
    services.model = documents();
    services.subject = subject();
    services.boardParts = m_collaborators.boardParts;
    services.downloads = m_collaborators.downloads;
    return new DocumentViewAdapter(new DocumentWidget(services, parent));
}

ToolBarPart *AppClassroomParts::createToolBar(QWidget *parent)
{
    auto *bar = new MainWindowToolBarWidget(parent);
    bar->setSessionData(session()->data());
    return new ToolBarAdapter(bar);
}

MiniBoardPart *AppClassroomParts::createMiniBoard(QWidget *parent)
{
    // The board's strokes are stored through the board service of the settings.
    MiniBoardContext context = MiniBoardContext::processWide();
    context.sync.session = session();
    context.sync.subject = subject();
    context.sync.documents = documents();
    const FontSetting &font = m_collaborators.font ? *m_collaborators.font : FontSetting::instance();
    return new MiniBoardAdapter(new miniBoard(parent, context), font);
}

DialogPart *AppClassroomParts::createSettingsDialog(QWidget *parent)
{
    return new SettingsDialogAdapter(
        new AVSettingWidget(true, parent, false, m_collaborators.engine, m_collaborators.devices));
}

DialogPart *AppClassroomParts::createDocumentLibrary(QWidget *parent)
{
    return new DocumentLibraryAdapter(new DocumentManagerWidget(documents(), session(), parent));
}

WarningPopup *AppClassroomParts::createWarningPopup(const QString &title, const QString &tips, const QString &okText,
                                                    const QString &cancelText, QWidget *parent)
{
    return new PopupWarningWidget(title, tips, okText, cancelText, parent);
}

ImagePopup *AppClassroomParts::createImagePopup(const QString &title, const QString &tips, const QString &okText,
                                                QWidget *parent)
{
    return new PopupImageWidget(title, tips, okText, parent);
}

TipPopup *AppClassroomParts::createTipPopup(QWidget *parent)
{
    return new PopupText(QString(), parent);
}

NetworkPopup *AppClassroomParts::createNetworkPopup(QWidget *parent)
{
    return new PopupWidget(parent);
}

void AppClassroomParts::restoreLastDocument()
{
    documents()->load();
}

bool AppClassroomParts::hasActiveDocument() const
{
    return !documents()->isNullActiveDoc();
}
