#pragma once

#include "classroomparts.h"

class AgoraDeviceManager;
class SessionInfo;
class TavroDocManager;
class VideoEngineBase;

// The classroom window's parts as this program makes them: the drawing
// toolbar, the popups, the settings dialog and the document library over the
// document model. The document presenter and the mini board are not part of
// this build yet; their parts come back null.
class AppClassroomParts : public ClassroomParts
{
public:
    struct Collaborators
    {
        SessionInfo *session = nullptr; // null: the process's own
        TavroDocManager *documents = nullptr; // null: the process's own
        VideoEngineBase *engine = nullptr; // for the settings dialog; null: the process's own
        AgoraDeviceManager *devices = nullptr; // likewise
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

    const Collaborators m_collaborators;
};
