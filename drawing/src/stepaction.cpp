#include "stepaction.h"

#include "drawscene.h"

SceneStepAction::SceneStepAction(const QString &description, DrawScene *scene, const QString &pageId,
                                 const QStringList &shapeIds)
    : StepAction(description)
    , m_scene(scene)
    , m_shapeIds(shapeIds)
    , m_pageId(pageId)
{ }

void SceneStepAction::eraseShapes()
{
    if (m_scene)
        m_scene->eraseShapes(m_shapeIds, m_pageId, true);
}

void SceneStepAction::revertShapes()
{
    if (m_scene)
        m_scene->revertShapes(m_shapeIds, m_pageId, true);
}

ShapeAddAction::ShapeAddAction(DrawScene *scene, const QString &pageId, const QStringList &shapeIds)
    : SceneStepAction(QStringLiteral("Draw shape"), scene, pageId, shapeIds)
{ }

void ShapeAddAction::execute()
{
    revertShapes();
}

std::unique_ptr<StepAction> ShapeAddAction::inverse() const
{
    return std::make_unique<ShapeRemoveAction>(scene(), pageId(), shapeIds());
}

ShapeRemoveAction::ShapeRemoveAction(DrawScene *scene, const QString &pageId, const QStringList &shapeIds)
    : SceneStepAction(QStringLiteral("Remove shape"), scene, pageId, shapeIds)
{ }

void ShapeRemoveAction::execute()
{
    eraseShapes();
}

std::unique_ptr<StepAction> ShapeRemoveAction::inverse() const
{
    return std::make_unique<ShapeAddAction>(scene(), pageId(), shapeIds());
}

PageClearAction::PageClearAction(DrawScene *scene, const QString &pageId, const QStringList &shapeIds)
    : SceneStepAction(QString(), scene, pageId, shapeIds)
{ }

void PageClearAction::execute()
{
    eraseShapes();
}

std::unique_ptr<StepAction> PageClearAction::inverse() const
{
    return std::make_unique<PageRevertAction>(scene(), pageId(), shapeIds());
}

PageRevertAction::PageRevertAction(DrawScene *scene, const QString &pageId, const QStringList &shapeIds)
    : SceneStepAction(QString(), scene, pageId, shapeIds)
{ }

void PageRevertAction::execute()
{
    revertShapes();
}

std::unique_ptr<StepAction> PageRevertAction::inverse() const
{
    return std::make_unique<PageClearAction>(scene(), pageId(), shapeIds());
}
