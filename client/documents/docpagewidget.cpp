/*
 * Turns a page path into an image the view can show, downloading it first when the file is
 * missing. setImagePath starts a short timer whose end runs loadImage, which either reports the
 * file and looks ahead or asks the model for the page. The model answers through two slots: one
 * runs loadImage again for the current page, the other carries the look-ahead on. loadImage asks
 * for m_currentPage, so setCurrentPage has to be called before the timer ends.
 */
#include "docpagewidget.h"

#include "tavrodocmanager.h"
#include "ui_docpagewidget.h"

#include <QFileInfo>
#include <QTimer>

namespace {
const QString kPageFailed = QStringLiteral("下载当页课件失败：请翻页重新下载.");
} // namespace

DocPageWidget::DocPageWidget(TavroDocManager *model, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::DocPageWidget>())
    , m_model(model)
    , m_loadTimer(new QTimer)
{
    m_ui->setupUi(this);
    m_loadTimer->setSingleShot(true);
    // Every page turn waits this out, so it must not stretch by the coarse
    // timer's slack on top.
    m_loadTimer->setTimerType(Qt::PreciseTimer);
    connect(m_loadTimer, &QTimer::timeout, this, [this] {
        m_loadTimer->stop();
        loadImage();
    });
    if (m_model) {
        connect(m_model, &TavroDocManager::sigDownActivePageResult, this, &DocPageWidget::onDownActivePageResult);
        connect(m_model, &TavroDocManager::sigDownPageResult, this, &DocPageWidget::onDownPageResult);
    }
}

DocPageWidget::~DocPageWidget()
{
    m_loadTimer->stop();
    m_loadTimer->deleteLater();
}

void DocPageWidget::setCurrentPage(int page)
{
    if (page >= 0)
        m_currentPage = page;
}

void DocPageWidget::setImagePath(const QString &path)
{
    m_imagePath = path;
    if (path.isEmpty()) {
        emit sigImagePage(path);
        return;
    }
    // The wait starts afresh with each path: after turns at 0, 100 and 150 ms, loadImage runs
    // once, at 350 ms, with the last path.
    m_loadTimer->stop();
    m_loadTimer->start(kLoadDelayMs);
}

void DocPageWidget::loadImage()
{
    if (m_imagePath.isEmpty())
        return;
    if (QFileInfo::exists(m_imagePath)) {
        emit sigImagePage(m_imagePath);
        prefetchAfter(m_currentPage);
        return;
    }
    emit sigDownPageBegin();
    if (m_model)
        m_model->downActiveDocPage(m_currentPage, QString());
}

void DocPageWidget::onDownActivePageResult(const QString &fileId, bool result, int page, int)
{
    // A result for another document or for a page the user has left must not change the view.
    if (!m_model || !m_model->isActiveDocFileId(fileId) || page != m_currentPage)
        return;
    if (result)
        loadImage();
    else
        emit sigDownPageFailed(kPageFailed);
}

void DocPageWidget::onDownPageResult(const QString &fileId, bool, int page, int)
{
    // A failed page ahead still lets the chain go on.
    if (m_model && m_model->isActiveDocFileId(fileId))
        prefetchAfter(page);
}

// Asks for at most one missing page per call. On page 4 of 10, with page 5 on disk, it requests
// page 6; that result calls this with 6, and 7 lies past 4 + 2, so the chain ends. The lower bound
// drops results from before a page turn.
void DocPageWidget::prefetchAfter(int page)
{
    if (!m_model)
        return;
    for (int next = page + 1;
         next < m_model->activePageCount() && next > m_currentPage && next <= m_currentPage + kLookAhead; ++next) {
        const QString path = m_model->getDocPagePath(next, QString());
        if (path.isEmpty())
            return;
        if (!QFileInfo::exists(path)) {
            // Its result continues the chain.
            m_model->downActiveDocPage(next, QString());
            return;
        }
    }
}
