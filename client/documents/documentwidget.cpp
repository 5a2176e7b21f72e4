#include "documentwidget.h"

#include "boardparts.h"
#include "commandsubject.h"
#include "docpagewidget.h"
#include "documentresources.h"
#include "handlerdocument.h"
#include "log/tavrolog.h"
#include "mainboardsync.h"
#include "olmodocumentoperate.h"
#include "olmodocumentstatuswidget.h"
#include "pageretrywidget.h"
#include "picturesharingmanager.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "session/settings.h"
#include "tavrodocmanager.h"
#include "tippopup.h"
#include "ui_documentwidget.h"
#include "util/screenscale.h"
#include "widgets/popupinforwidget.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <nyDraw/drawpanel.h>

DocumentWidget::DocumentWidget(const DocumentWidgetServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_model(services.model)
    , m_ui(std::make_unique<Ui::DocumentWidget>())
{
    ensureDocumentResources();
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);

    createLoadingParts();
    m_commandHandler = std::make_unique<HandlerDocument>(this);
    if (m_services.subject)
        m_services.subject->attach(m_commandHandler.get());
    createPageParts();
    createControls();
    connectModel();
    initDrawPanel();
    styleScrollBar();
    readScaleSetting();
}

DocumentWidget::~DocumentWidget()
{
    if (m_services.subject)
        m_services.subject->detach(m_commandHandler.get());
    m_commandHandler.reset();
    if (m_model)
        m_model->quit();
    if (m_services.session)
        m_services.session->setPictureId(QString());
}

void DocumentWidget::createLoadingParts()
{
    m_loadingMovie = new QMovie(QStringLiteral(":/images/loading.gif"), QByteArray(), this);
    m_loadingMovie->setSpeed(110);
    m_loadingMovie->setScaledSize(QSize(50, 50));
    m_loadingLabel = new QLabel(this);
    m_loadingLabel->setStyleSheet(QStringLiteral("background:rgba(0,0,0,0%);"));
    m_loadingLabel->setMovie(m_loadingMovie);
    m_loadingLabel->hide();

    const QPixmap recover(QStringLiteral(":/images/btn_recover_doc.png"));
    m_recoverFlyLabel = new QLabel(this);
    m_recoverFlyLabel->setPixmap(recover);
    m_recoverFlyLabel->setScaledContents(true);
    m_recoverFlyLabel->resize(qRound(recover.width() / 2.0), qRound(recover.height() / 2.0));
    m_recoverFlyLabel->hide();
}

void DocumentWidget::createPageParts()
{
    m_retryWidget = new PageRetryWidget(isTeacher(), this);
    m_retryWidget->hide();
    connect(m_retryWidget, &PageRetryWidget::sigClickLink, this, [this] {
        m_retryWidget->hide();
        showDocActivePage();
    });

    m_pageWidget = new DocPageWidget(m_model, m_ui->scrollAreaWidgetContents);
    connect(m_pageWidget, &DocPageWidget::sigImagePage, this, [this](const QString &path) {
        // A shared picture covers the document until it is closed.
        if (!isPictureShown())
            onGetImagePage(path, m_scaleImages);
    });
    connect(m_pageWidget, &DocPageWidget::sigDownPageFailed, this, [this] {
        stopLoading();
        m_retryWidget->show();
        m_retryWidget->raise();
    });

    if (!m_services.downloads)
        return;
    m_pictureManager = new PictureSharingManager(m_services.session, m_services.downloads, this);
    connect(this, &DocumentWidget::sigGetPicture, m_pictureManager, &PictureSharingManager::getPicture);
    connect(m_pictureManager, &PictureSharingManager::sigPictureUrl, this, &DocumentWidget::sigPictureUrl);
    connect(m_pictureManager, &PictureSharingManager::sigPicturePath, this, &DocumentWidget::onPicturePath);
    connect(m_pictureManager, &PictureSharingManager::sigReadyPicDown, this, [this] {
        m_loadingMovie->start();
        m_loadingLabel->show();
        m_loadingLabel->raise();
    });
    connect(m_pictureManager, &PictureSharingManager::sigGetPictureFailed, this, [this] {
        stopLoading();
        showWarning(QStringLiteral("图片打开失败，请检查网络后重新上传"));
    });
}

void DocumentWidget::createControls()
{
    m_recoverButton = new QPushButton(this);
    m_recoverButton->setObjectName(QStringLiteral("btnRecover"));
    m_recoverButton->setStyleSheet(
        QStringLiteral("QPushButton{border:none;border-image:url(:/images/btn_recover_doc.png);}"));
    m_recoverButton->setCursor(Qt::PointingHandCursor);
    m_recoverButton->hide();

    m_closePictureButton = new QPushButton(this);
    m_closePictureButton->setObjectName(QStringLiteral("btnClosePicture"));
    m_closePictureButton->setStyleSheet(
        QStringLiteral("QPushButton{border:none;border-image:url(:/images/btn_close_pic.png);}"
                       "QPushButton:hover{border-image:url(:/images/btn_close_pic_hover.png);}"));
    m_closePictureButton->setCursor(Qt::PointingHandCursor);
    m_closePictureButton->hide();

    m_operateBar = new OlmoDocumentOperate(m_ui->widget);
    m_operateBar->hide();
    m_pageBar = new OlmoDocumentStatusWidget(m_ui->widget);

    for (QWidget *watched : {static_cast<QWidget *>(m_recoverButton), static_cast<QWidget *>(m_closePictureButton),
                             static_cast<QWidget *>(m_operateBar)}) {
        watched->setMouseTracking(true);
        watched->installEventFilter(this);
    }

    connect(m_operateBar, &OlmoDocumentOperate::sig_Close_Btn_clicked, this, &DocumentWidget::onCloseDocClicked);
    connect(m_operateBar, &OlmoDocumentOperate::sig_Rotate_Btn_clicked, this, &DocumentWidget::onRotateClicked);
    connect(m_recoverButton, &QPushButton::clicked, this, &DocumentWidget::onRecoverClicked);
    connect(m_closePictureButton, &QPushButton::clicked, this, [this] {
        emit sigClosePicture();
        closePicture();
    });
    connect(m_pageBar, &OlmoDocumentStatusWidget::sigPre, this, &DocumentWidget::onBtnPreviousPage);
    connect(m_pageBar, &OlmoDocumentStatusWidget::sigNext, this, &DocumentWidget::onBtnNextPage);
    connect(m_pageBar, &OlmoDocumentStatusWidget::sigSetActivePage, this, &DocumentWidget::onSetActivePage);
    resetPageBar();
}

void DocumentWidget::connectModel()
{
    if (!m_model)
        return;
    connect(m_model, &TavroDocManager::sigChangeActiveDoc, this, &DocumentWidget::onChangeActiveDoc);
    connect(m_model, &TavroDocManager::sigConvertDocStatus, this, &DocumentWidget::onConvertDocStatus);
    connect(m_model, &TavroDocManager::sigRestorActiveDoc, this, &DocumentWidget::onRestorActiveDoc);
    connect(m_model, &TavroDocManager::sigShowMainPanelPage, this, &DocumentWidget::onShowMainPanelPage);
}

void DocumentWidget::styleScrollBar()
{
    QScrollBar *bar = m_ui->scrollArea->verticalScrollBar();
    const int width = scrollBarWidth();
    bar->setMaximumWidth(width);
    bar->setStyleSheet(QStringLiteral("QScrollBar:vertical{width:%1px;background:transparent;padding-top:5px;"
                                      "padding-bottom:5px;}"
                                      "QScrollBar::handle:vertical{background:rgba(255,255,255,38);border-radius:4px;"
                                      "min-height:20px;}"
                                      "QScrollBar::handle:vertical:hover{background:rgba(255,255,255,51);}"
                                      "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
                                      "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{"
                                      "background:transparent;}")
                           .arg(width));
}

void DocumentWidget::readScaleSetting()
{
    const QString file = userSettingsFile();
    const int value = readSetting(file, QStringLiteral("DocmentConfig"), QStringLiteral("isscaled")).toInt();
    if (value == 0)
        writeSetting(file, QStringLiteral("DocmentConfig"), QStringLiteral("isscaled"), 2);
    m_scaleImages = value != 1;
}

const SessionData *DocumentWidget::session() const
{
    return m_services.session ? m_services.session->data() : nullptr;
}

bool DocumentWidget::isTeacher() const
{
    const SessionData *data = session();
    return data && data->isTeacher();
}

bool DocumentWidget::isRecordingRoom() const
{
    const SessionData *data = session();
    return data && data->mode == RecordingRoom;
}

bool DocumentWidget::isPictureShown() const
{
    return m_services.session && !m_services.session->pictureId().isEmpty();
}

QWidget *DocumentWidget::popupHost()
{
    return window();
}

void DocumentWidget::afterDelay(int ms, const std::function<void()> &work)
{
    QTimer::singleShot(ms, this, work);
}

int DocumentWidget::scrollBarWidth() const
{
    return scaledWidth(8);
}

QRect DocumentWidget::scrollAreaRect() const
{
    return QRect(0, 0, m_ui->scrollArea->width(), m_ui->scrollArea->height());
}

QWidget *DocumentWidget::contentWidget() const
{
    return m_ui->widget;
}

QString DocumentWidget::pictureUrl() const
{
    return m_pictureManager ? m_pictureManager->pictureUrl() : QString();
}

QSize DocumentWidget::documentAreaSize() const
{
    return m_ui->scrollArea->size();
}

bool DocumentWidget::isRecoverButtonVisible() const
{
    return m_recoverButton->isVisible();
}

void DocumentWidget::setToolBarRect(const QRect &rect)
{
    m_toolBarRect = rect;
    // A resize there and back lays the recover button out under the tool bar.
    resize(width() + 1, height() + 1);
    resize(width() - 1, height() - 1);
    setFocus(Qt::OtherFocusReason);
}

void DocumentWidget::keyReleaseEvent(QKeyEvent *event)
{
    if (!isTeacher() || isPictureShown() || !m_model)
        return;
    if (event->key() == Qt::Key_Left)
        turnToPage(m_model->activePage() - 1);
    else if (event->key() == Qt::Key_Right)
        turnToPage(m_model->activePage() + 1);
}

void DocumentWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool plainBoard = !isPictureShown() && (!m_model || m_model->isNullActiveDoc()) && m_operateBar->isHidden()
        && m_recoverButton->isHidden();
    if (plainBoard) {
        layoutScrollArea(m_isVertical);
        m_mappingRect = scrollAreaRect();
        showWatermark();
        resizePageArea(m_ui->scrollArea->width(), m_ui->scrollArea->height());
    } else if (m_pageShown) {
        refitPageArea();
    }
    m_ui->scrollAreaWidgetContents->setGeometry(scrollAreaRect());
    m_pageWidget->setGeometry(scrollAreaRect());
    if (m_drawPanel)
        m_drawPanel->raise();

    m_recoverButton->setGeometry(width() - dpiScaledWidth(70), m_toolBarRect.height() + dpiScaledHeight(80),
                                 dpiScaledWidth(50), dpiScaledHeight(50));
    m_pageBar->setFixedSize(scaledQSize(QSize(142, 28)));
    m_pageBar->move((width() - m_pageBar->width()) / 2, height() - m_pageBar->height() - 15);
    m_loadingLabel->setGeometry((width() - 50) / 2, (height() - 50) / 2, 50, 50);
    m_retryWidget->setFixedSize(scaledQSize(QSize(420, 320)));
    m_retryWidget->move((width() - m_retryWidget->width()) / 2, (height() - m_retryWidget->height()) / 2);
    m_closePictureButton->setFixedSize(scaledQSize(QSize(26, 26)));
    emit sigDrawingSizeChanged(scrollAreaRect());
}
