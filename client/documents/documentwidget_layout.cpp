// The document view's frame and the fitting of page images into it.

#include "documentwidget.h"

#include "docpagewidget.h"
#include "log/tavrolog.h"
#include "mainboardsync.h"
#include "olmodocumentoperate.h"
#include "pagefitting.h"
#include "picturesharingmanager.h"
#include "tavrodocmanager.h"
#include "ui_documentwidget.h"
#include "util/imageutils.h"
#include "util/screenscale.h"
#include "viewportsizehold.h"

#include <QDebug>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QScrollBar>

#include <nyDraw/drawpanel.h>

namespace {

const QColor kFrameColor(39, 41, 48);

QImage scaledLogged(const QImage &image, int width, int height)
{
    const QImage scaled = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QString text = QStringLiteral("image scaled old_width = %1,old_height = %2,new_width = %3,new_height = %4")
                             .arg(image.width())
                             .arg(image.height())
                             .arg(scaled.width())
                             .arg(scaled.height());
    TLOG_INFO(text);
    qDebug().noquote() << text;
    return scaled;
}

} // namespace

void DocumentWidget::layoutScrollArea(bool vertical)
{
    const QRect frame = PageFitting::frameIn(width(), height(), vertical, scrollBarWidth());
    m_ui->scrollArea->setGeometry(frame);
    if (vertical)
        return;
    m_targetWidth = frame.width();
    m_targetHeight = frame.height();
    if (m_pictureManager)
        m_pictureManager->setViewSize(m_targetWidth, m_targetHeight);
}

void DocumentWidget::resizePageArea(int width, int height)
{
    m_pageWidget->setFixedSize(qMax(0, width - 2), qMax(0, height - 2));
    m_ui->scrollAreaWidgetContents->setFixedHeight(qMax(0, height - 2));
    if (m_drawPanel)
        m_drawPanel->resize(qMax(0, width - 2), qMax(0, height - 2));
}

void DocumentWidget::adaptationA4Size()
{
    layoutScrollArea(m_isVertical);
    int pageWidth = int(m_pageRect.width());
    int pageHeight = int(m_pageRect.height());
    if (m_isA4) {
        const int allowance = m_isVertical ? 0 : m_scrollBarAllowance;
        pageWidth = m_ui->scrollArea->width() - allowance;
        pageHeight = int(pageWidth * 297.0 / 210.0);
    }
    resizePageArea(pageWidth, pageHeight);

    m_operateBar->setVertical(m_isVertical);
    m_operateBar->setFixedSize(scaledQSize(QSize(74, 30)));
    const QRect area = m_ui->scrollArea->geometry();
    m_operateBar->move(area.right() + 1 - m_operateBar->width() - scaledWidth(15), area.top() + scaledHeight(15));

    TLOG_KEY(QStringLiteral("emit HandWritting mapping rect, rect: %1,%2,%3,%4")
                 .arg(0)
                 .arg(0)
                 .arg(m_ui->scrollArea->width())
                 .arg(m_ui->scrollArea->height()));
    emit sigVerticalChanged(m_isVertical);
    emit sigDrawingSizeChanged(QRect(0, 0, pageWidth, m_ui->scrollArea->height()));
}

void DocumentWidget::refitPageArea()
{
    // The page area keeps its proportion to the frame: a page that was fitted
    // to the old frame's width is fitted to the new one's. The drawing panel
    // scales its view with its width, so the picture and the strokes on it
    // keep their places relative to the page.
    const int oldFrameWidth = m_ui->scrollArea->width();
    layoutScrollArea(m_isVertical);
    const int newFrameWidth = m_ui->scrollArea->width();
    if (oldFrameWidth > 0 && newFrameWidth > 0 && newFrameWidth != oldFrameWidth) {
        const double factor = double(newFrameWidth) / oldFrameWidth;
        m_pageRect = QRectF(0, 0, m_pageRect.width() * factor, m_pageRect.height() * factor);
    }
    adaptationA4Size();
}

QImage DocumentWidget::fitPageImage(const QImage &image, bool isPic)
{
    const int w = image.width();
    const int h = image.height();
    layoutScrollArea(m_isVertical);
    const int areaWidth = m_ui->scrollArea->width();
    const int areaHeight = m_ui->scrollArea->height();
    m_scrollBarAllowance = (areaHeight > 0 && w / h > areaWidth / areaHeight) ? 2 : scrollBarWidth() + 2;
    int targetWidth = areaWidth - (m_isVertical ? 0 : m_scrollBarAllowance);
    int targetHeight = int(qint64(targetWidth) * h / w);

    if (m_isA4) {
        if (!isPic)
            return image;
        if (m_isVertical) {
            // Upright, the whole page stands in the view's height.
            targetWidth = int(height() * 210.0 / 297.0);
            targetHeight = int(targetWidth * 297.0 / 210.0);
        }
        return scaledLogged(image, targetWidth, targetHeight);
    }
    if (targetHeight > areaHeight) {
        resizePageArea(targetWidth, targetHeight);
        return isPic ? scaledLogged(image, targetWidth, targetHeight) : image;
    }
    resizePageArea(areaWidth, areaHeight);
    if (!isPic)
        return image;
    // A page wider than the frame lies in the middle of a landscape A4 sheet.
    QImage canvas(w, int(w / 297.0 * 210.0), QImage::Format_RGB888);
    if (canvas.isNull())
        return canvas;
    canvas.fill(kFrameColor);
    return scaledLogged(drawImageCentered(canvas, image), areaWidth, areaHeight);
}

void DocumentWidget::onGetImagePage(const QString &imagePath, bool isPic)
{
    if (!m_pageShown && imagePath.isEmpty()) {
        stopLoading();
        return;
    }
    if ((!m_model || m_model->isNullActiveDoc()) && !isPictureShown())
        return;
    // The board takes up to three sizes below: its viewport takes only the last.
    const ViewportSizeHold hold(m_drawPanel);

    m_pageShown = true;
    QImage image(imagePath);
    m_isA4 = PageFitting::isA4Portrait(image.width(), image.height());
    if (!m_isA4)
        m_isVertical = false;
    m_operateBar->setRotateEnabled(m_isA4);
    m_scrollBarAllowance = 0;

    if (!imagePath.isEmpty() && image.width() > 0 && image.height() > 0) {
        image = fitPageImage(image, isPic);
        m_pageRect = QRectF(0, 0, m_ui->scrollAreaWidgetContents->width(), m_ui->scrollAreaWidgetContents->height());
        // A page shown again as it is (each return of the class fetches it
        // anew) keeps the board as it is: placing it again would resize the
        // panel to the picture and back, and each resize makes the panel's
        // framebuffers anew, tens of MB that the allocator then keeps.
        if (!showsBackground(image))
            m_drawPanel->setBackgroundImage(image, 0, 0);
        m_synchronizer->setPage();
        m_ui->scrollAreaWidgetContents->setFixedHeight(qMax(0, image.height() - 1));
        showTabletHint();
    }
    adaptationA4Size();
    if (isRecordingRoom())
        afterDelay(m_services.timings.localLoadDelayMs, [this] { m_synchronizer->loadLocal(); });
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        resizePageArea(m_ui->scrollArea->width(), m_ui->scrollArea->height());
        showWatermark();
        m_scrollBarAllowance = 0;
        showFailurePopup();
    }
    if (!isRecordingRoom())
        m_synchronizer->sync();
    stopLoading();
    m_ui->scrollArea->verticalScrollBar()->setValue(0);
    if (m_model && !isTeacher())
        m_model->requestScrollRatio();
    m_drawPanel->viewport()->update();
}

bool DocumentWidget::showsBackground(const QImage &image) const
{
    const QBrush background = m_drawPanel->backgroundBrush();
    return background.style() == Qt::TexturePattern && background.textureImage() == image;
}

void DocumentWidget::showWatermark()
{
    const QSize size = m_ui->scrollArea->size();
    QImage board(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    board.fill(kFrameColor);
    const QImage mark = QImage(QStringLiteral(":/images/watermark.png"))
                            .scaled(530, 78, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!mark.isNull()) {
        QPainter painter(&board);
        painter.drawImage((board.width() - mark.width()) / 2, (board.height() - mark.height()) / 2, mark);
    }
    m_drawPanel->setBackgroundImage(board, 0, 0);
    m_synchronizer->setPage();
}
