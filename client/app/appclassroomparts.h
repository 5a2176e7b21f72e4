#pragma once

#include "classroomparts.h"

class AgoraDeviceManager;
class BoardParts;
class CommandSubject;
class DownloadFactory;
class FontSetting;
class SessionInfo;
class TavroDocManager;
class VideoEngineBase;

// The classroom window's parts as this program makes them: the document
// view, the drawing toolbar, the mini board, the popups, the settings dialog
// and the document library over the document model. The document view needs
// the whiteboard's board parts; without them it comes back null.
class AppClassroomParts : public ClassroomParts
{
public:
    struct Collaborators
    {
        SessionInfo *session = nullptr; // null: the process's own
        TavroDocManager *documents = nullptr; // null: the process's own
        VideoEngineBase *engine = nullptr; // for the settings dialog; null: the process's own
        AgoraDeviceManager *devices = nullptr; // likewise
        BoardParts *boardParts = nullptr; // the document view's; null: no document view
        CommandSubject *subject = nullptr; // the boards' commands; null: the process's own
        DownloadFactory *downloads = nullptr; // the document view's shared pictures; null: none
        const FontSetting *font = nullptr; // the mini board's text boxes; null: the process's own
    };

    AppClassroomParts() = default;
    explicit AppClassroomParts(const Collaborators &collaborators);

    DocumentViewPart *createDocumentView(QWidget *parent) override;
    ToolBarPart *createToolBar(QWidget *parent) override;
    MiniBoardPart *createMiniBoard(QWidget *parent) override;
    DialogPart *createSettingsDialog(QWidget *parent) override;
    DialogPart *createDocumentLibrary(QWidget *parent) override;
    WarningPopup *createWarningPopup(const QString &title, const QString &tips, const QString &okText,
                                     const QString &cancelText, QWidget *parent) override;
    ImagePopup *createImagePopup(const QString &title, const QString &tips, const QString &okText,
                                 QWidget *parent) override;
    TipPopup *createTipPopup(QWidget *parent) override;
    NetworkPopup *createNetworkPopup(QWidget *parent) override;
    void restoreLastDocument() override;
    bool hasActiveDocument() const override;

private:
    SessionInfo *session() const;
    TavroDocManager *documents() const;
    CommandSubject *subject() const;

    const Collaborators m_collaborators;
};
