// The drawing panel's persistence: the save folder's pages written after each
// change and read back, and the current page compared with a list of ids.
#include <nyDraw/drawpanel.h>

#include "drawpanel_p.h"
#include "drawscene.h"
#include "pagesaver.h"
#include "savefolder.h"

#include <nyDraw/logicalpage.h>
#include <nyDraw/logicalshape.h>

#include <QSet>

#include <utility>

namespace {

// The index a whiteboard of an older version kept for all its shapes.
const QString sharedIndexName = QStringLiteral("shapes");

} // namespace

void DrawPanel::setSaveFolder(QString folder)
{
    d->m_saveFolder->setFolder(folder);
}

QString DrawPanel::saveFolder() const
{
    return d->m_saveFolder->folder();
}

void DrawPanel::setIsAutoSave(bool on)
{
    d->m_autoSave = on;
}

bool DrawPanel::isAutoSave() const
{
    return d->m_autoSave;
}

QString DrawPanelPrivate::currentPageId() const
{
    const LogicalPage *page = m_scene->currentPage();
    return page ? page->id() : QString();
}

void DrawPanelPrivate::autoSave(const QString &pageId)
{
    if (m_autoSave)
        savePage(m_scene->pageById(pageId));
}

void DrawPanelPrivate::autoSaveLater(const QString &pageId)
{
    if (!m_autoSave)
        return;
    m_unsavedPages.insert(pageId);
    if (!m_saveTimer.isActive())
        m_saveTimer.start();
}

QList<LogicalPage *> DrawPanelPrivate::takeMarkedPages()
{
    m_saveTimer.stop();
    QList<LogicalPage *> pages;
    for (const QString &pageId : std::exchange(m_unsavedPages, {})) {
        if (LogicalPage *page = m_scene->pageById(pageId))
            pages.append(page);
    }
    return pages;
}

void DrawPanelPrivate::saveMarkedPages()
{
    for (LogicalPage *page : takeMarkedPages())
        savePage(page);
}

void DrawPanel::save()
{
    d->savePage(d->m_scene->currentPage());
}

void DrawPanelPrivate::savePage(LogicalPage *page)
{
    if (!page)
        return;
    m_unsavedPages.remove(page->id());
    if (std::optional<SaveFolder::PageSnapshot> snapshot = m_saveFolder->takeSnapshot(page))
        m_saver->save(std::move(*snapshot));
}

void DrawPanelPrivate::onPageWritten(const SaveFolder::Outcome &outcome, int requests)
{
    if (!outcome.landed) {
        // Its shapes are written again with the page's next save, the one
        // the panel makes when it goes included.
        LogicalPage *page = m_scene->pageById(outcome.pageId);
        SaveFolder::markUnsaved(page, outcome);
        if (page)
            m_unsavedPages.insert(page->id());
    }
    for (int i = 0; i < requests; ++i) {
        if (outcome.landed)
            emit q->onSaved();
        else
            emit q->onSaveFailed(outcome.pageId);
    }
}

void DrawPanel::load()
{
    reset();
    d->loadIndex(sharedIndexName);
}

void DrawPanel::loadPage(QString const &pageId)
{
    if (!SaveFolder::isSafeId(pageId))
        return;
    // Only the page read back is emptied: another page shown meanwhile keeps what it holds.
    reset(pageId);
    d->loadIndex(pageId);
}

void DrawPanelPrivate::loadIndex(const QString &indexName)
{
    // The files read back are those of every save taken so far.
    m_saver->flush();
    SaveFolder::Loaded loaded = m_saveFolder->load(indexName);
    if (!loaded.indexed)
        return;
    for (std::unique_ptr<LogicalShape> &shape : loaded.shapes) {
        // An index may list an id twice, and a record may name a page that holds its id already.
        if (!m_scene->isInItsPage(shape.get()))
            m_scene->addShape(shape.release(), false);
    }
    q->viewport()->update();
    emit q->onLoaded();
}

QStringList DrawPanel::getMissedShapeIds(QString ids) const
{
    const QStringList held = getShapeIds();
    const QSet<QString> onPage(held.cbegin(), held.cend());
    QStringList missed;
    for (const QString &id : ids.split(QLatin1Char(','))) {
        if (!onPage.contains(id))
            missed.append(id);
    }
    return missed;
}

void DrawPanel::removeNotExistsShapes(QString ids)
{
    const LogicalPage *page = d->m_scene->currentPage();
    if (!page)
        return;
    const QStringList listed = ids.split(QLatin1Char(','));
    const QSet<QString> keep(listed.cbegin(), listed.cend());
    const QString pageId = page->id();
    for (const QString &id : page->getShapeIds()) {
        if (!keep.contains(id))
            d->m_scene->eraseShape(id, pageId, false);
    }
}
