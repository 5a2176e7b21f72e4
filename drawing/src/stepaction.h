#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class DrawScene;

// One undoable change of a page: it applies itself to the scene and builds the
// step that reverses it.
class StepAction
{
public:
    StepAction() = default;
    explicit StepAction(const QString &description)
        : m_description(description)
    { }
    virtual ~StepAction() = default;

    QString description() const { return m_description; }

    virtual void execute() = 0;
    virtual std::unique_ptr<StepAction> inverse() const = 0;

private:
    QString m_description;
};

// The steps all erase or restore shapes of one page by id, through the scene
// operations that tell the peer. Each pair is the other's inverse; the names
// say which local change pushed them (a stroke, a delete, an eraser step).
class SceneStepAction : public StepAction
{
public:
    SceneStepAction(const QString &description, DrawScene *scene, const QString &pageId, const QStringList &shapeIds);

    DrawScene *scene() const { return m_scene; }
    QString pageId() const { return m_pageId; }
    QStringList shapeIds() const { return m_shapeIds; }

protected:
    void eraseShapes();
    void revertShapes();

private:
    DrawScene *m_scene;
    QStringList m_shapeIds;
    QString m_pageId;
};

// Undoes a delete under the pointer: the shapes come back.
class ShapeAddAction : public SceneStepAction
{
public:
    ShapeAddAction(DrawScene *scene, const QString &pageId, const QStringList &shapeIds);
    void execute() override;
    std::unique_ptr<StepAction> inverse() const override;
};

// Undoes a stroke: its shape goes.
class ShapeRemoveAction : public SceneStepAction
{
public:
    ShapeRemoveAction(DrawScene *scene, const QString &pageId, const QStringList &shapeIds);
    void execute() override;
    std::unique_ptr<StepAction> inverse() const override;
};

class PageClearAction : public SceneStepAction
{
public:
    PageClearAction(DrawScene *scene, const QString &pageId, const QStringList &shapeIds);
    void execute() override;
    std::unique_ptr<StepAction> inverse() const override;
};

// Undoes an eraser step, an area erase or a page clear: the shapes come back.
class PageRevertAction : public SceneStepAction
{
public:
    PageRevertAction(DrawScene *scene, const QString &pageId, const QStringList &shapeIds);
    void execute() override;
    std::unique_ptr<StepAction> inverse() const override;
};
