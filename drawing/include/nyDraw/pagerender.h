#pragma once

#include <nyDraw/nydraw_export.h>

#include <QString>

class LogicalPage;
class PageData;

// How a client tells a whiteboard which page to show and asks which one it shows.
class NYDRAW_EXPORT PageRender
{
public:
    PageRender() = default;
    PageRender(const PageRender &) = default;
    PageRender(PageRender &&) = default;
    PageRender &operator=(const PageRender &) = default;
    PageRender &operator=(PageRender &&) = default;
    virtual ~PageRender() = default;

    virtual void setPage(QString pageId) = 0;
    virtual void setPage(PageData *page) = 0;
    virtual LogicalPage *currentPage() = 0;
    virtual PageData *currentPageData() = 0;
};
