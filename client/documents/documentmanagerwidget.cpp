/*
 * Shows the courseware list as a card over its host, where a user turns pages, enters a folder,
 * uploads a file or opens a document. List requests go through requestList, which sends the page
 * and m_parentId to the model; the model's signals then fill the table and set the page count.
 * m_inFolder, m_parentId and m_savedPage describe the folder state and have to change together,
 * because the upload button doubles as the way back. Messages and upload progress share one popup,
 * and the card fades in on show and out before it hides.
 */
#include "documentmanagerwidget.h"

#include "documentresources.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"
#include "tavrodocmanager.h"
#include "ui_documentmanagerwidget.h"
#include "util/screenscale.h"
#include "widgets/popupinforwidget.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QJsonArray>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QTimer>

namespace {

constexpr int kFadeMs = 400;
constexpr int kTipSeconds = 2;
const QString kUploading = QStringLiteral("正在上传，请稍候……");

// Blocks until the user has chosen, and answers an empty path on cancel, which getUploadFile takes
// as nothing to upload. It is only the initial value of m_chooseFile, which can hold another
// function of this form.
QString defaultChooser(QWidget *parent)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("选择课件"), QString(),
                                        QStringLiteral("支持的文档(*.doc *.docx *.ppt *.pptx *.pdf);;DOC(*.doc "
                                                       "*.docx);;PPT(*.ppt *.pptx);;PDF(*.pdf)"));
}

QIcon scaledIcon(const QString &image)
{
    const QPixmap pixmap = QPixmap(image).scaled(scaledSize(30, 30), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QIcon icon;
    // The same pixmap is set for both modes because Qt would otherwise derive a tinted one for
    // selected rows.
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Selected);
    return icon;
}

} // namespace

DocumentManagerWidget::DocumentManagerWidget(TavroDocManager *model, SessionInfo *session, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::DocumentManagerWidget>())
    , m_model(model)
    , m_session(session)
    , m_chooseFile(defaultChooser)
{
    // Comes before the icons below, which are read from ":/" resource paths.
    ensureDocumentResources();
    m_ui->setupUi(this);
    m_pdfIcon = scaledIcon(QStringLiteral(":/images/document/pdf-2x.png"));
    m_wordIcon = scaledIcon(QStringLiteral(":/images/document/doc-2x.png"));
    m_pptIcon = scaledIcon(QStringLiteral(":/images/document/ppt-2x.png"));
    m_folderIcon = scaledIcon(QStringLiteral(":/images/document/folder-2x.png"));

    const QString font = QStringLiteral("font-family:\"Microsoft YaHei\";");
    m_ui->widget->setFixedSize(scaledSize(750, 471));
    // The "#widget" selector limits the rule to the card itself; a bare rule would be taken over
    // by the widgets inside it. The title bar below does the same with its own name.
    m_ui->widget->setStyleSheet(QStringLiteral("#widget{background-color:#ffffff;border-radius:4px;}"));
    m_ui->wgt_title->setFixedHeight(scaledHeight(29));
    m_ui->wgt_title->setStyleSheet(QStringLiteral("#wgt_title{background-color:rgba(70,69,255,1);"
                                                  "border-top-left-radius:4px;border-top-right-radius:4px;}"));
    m_ui->labelTitle->setFixedHeight(scaledHeight(19));
    m_ui->labelTitle->setStyleSheet(QStringLiteral("color:#ffffff;%1font-size:%2px;").arg(font).arg(scaledMin(14)));
    m_ui->pushButtonClose->setFixedSize(scaledWidth(24), scaledHeight(24));
    m_ui->pushButtonClose->setIcon(QIcon(QStringLiteral(":/images/bar_close.png")));
    m_ui->pushButtonClose->setIconSize(scaledSize(16, 16));
    m_ui->pushButtonClose->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
    m_ui->widgetDocument->setFixedHeight(scaledHeight(340));
    m_ui->widgetDocument->layout()->setContentsMargins(scaledWidth(20), scaledHeight(16), scaledWidth(20),
                                                       scaledHeight(19));
    m_ui->widgetFileEmpty->setFixedHeight(scaledHeight(250));
    m_ui->labelIconFileEmpty->setFixedHeight(scaledHeight(117));
    m_ui->labelIconFileEmpty->setContentsMargins(0, scaledHeight(40), 0, scaledHeight(10));
    m_ui->labelIconFileEmpty->setPixmap(
        QPixmap(QStringLiteral(":/images/document/fileEmpty.png"))
            .scaled(scaledSize(148, 65), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_ui->labelFileEmpty->setStyleSheet(
        QStringLiteral("color:rgba(153,153,153,1);%1font-size:%2px;").arg(font).arg(scaledMin(12)));
    m_ui->labelFolderName->setStyleSheet(
        QStringLiteral("color:rgba(51,51,51,1);%1font-size:%2px;").arg(font).arg(scaledMin(12)));
    m_ui->wgt_pageTurning->setFixedSize(scaledSize(280, 40));
    // When the style resource is missing or cannot be read, the widget simply keeps the style it
    // has.
    QFile scrollBars(QStringLiteral(":/style/scrollbar.qss"));
    if (scrollBars.exists() && scrollBars.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(scrollBars.readAll()));
    setUpTable();

    if (m_model) {
        connect(m_model, &TavroDocManager::sigDocumentList, this, &DocumentManagerWidget::onGetDocumentList);
        connect(m_model, &TavroDocManager::sigDocumentNum, this, &DocumentManagerWidget::onGetDocumentNum);
    }
    connect(m_ui->wgt_pageTurning, &PageTurningWidget::sigCurrentPage, this, &DocumentManagerWidget::onCurrentPage);
    // Covers the parent with the size it has at this moment, so that the dialog lies over the
    // whole host.
    if (parent)
        setFixedSize(parent->rect().size());
    // Gives the upload button its top-level look and sets m_inFolder to match it. The hint for an
    // empty list stays hidden until an answer shows that the list is empty.
    leaveFolderMode();
    m_ui->pushButtonOpen->hide();
    m_ui->labelPrompt->hide();
    m_ui->widgetFileEmpty->hide();
}

DocumentManagerWidget::~DocumentManagerWidget() = default;

void DocumentManagerWidget::setUpTable()
{
    QTableWidget *table = m_ui->tableWidget;
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels(
        {QStringLiteral(" 文件名（上传文件不可超过50M）"), QStringLiteral(" 大小"), QStringLiteral(" 修改时间")});
    QHeaderView *header = table->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setFixedHeight(scaledHeight(50));
    header->setFrameShape(QFrame::NoFrame);
    // The user cannot sort by clicking a header, so the order chosen at the end of this method
    // stays in force.
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    // The first two columns get fixed widths and the time column takes what is left.
    header->setStretchLastSection(true);
    QFont headerFont = header->font();
    headerFont.setPixelSize(scaledMin(12));
    header->setFont(headerFont);
    table->setColumnWidth(0, scaledWidth(420));
    table->setColumnWidth(1, scaledWidth(110));
    table->verticalHeader()->setDefaultSectionSize(scaledHeight(51));
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setFrameShape(QFrame::NoFrame);
    table->setShowGrid(false);
    table->viewport()->setFocusPolicy(Qt::NoFocus);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setIconSize(scaledSize(30, 30));
    table->setStyleSheet(QStringLiteral("QTableWidget{font-family:\"Microsoft YaHei\";font-size:%1px;"
                                        "color:rgba(51,51,51,1);}")
                             .arg(scaledMin(12)));
    // The table is still empty, so this only records column 2, descending, in the header.
    // onGetDocumentList relies on it: switching sorting on there sorts by the recorded column.
    // Sorting is then switched off until a list is being filled.
    table->sortItems(2, Qt::DescendingOrder);
    table->setSortingEnabled(false);
}

// Both limits belong to the smaller unit: 1024 gives "1024B", 1536 gives "1.5K", 1048576 gives
// "1024.0K" and 5242880 gives "5.0M".
QString DocumentManagerWidget::sizeText(qint64 bytes)
{
    if (bytes <= 1024)
        return QStringLiteral("%1B").arg(bytes);
    if (bytes <= 1048576)
        return QStringLiteral("%1K").arg(double(bytes) / 1024, 0, 'f', 1);
    return QStringLiteral("%1M").arg(double(bytes) / 1048576, 0, 'f', 1);
}

QIcon DocumentManagerWidget::iconFor(const TavroDocListInfo &info) const
{
    // Tested before the suffix, so a folder named "week.pdf" still gets the folder icon.
    if (info.fileType == TavroDocListInfo::kFolder)
        return m_folderIcon;
    // Takes the part after the last dot, in upper case: "plan.v2.PptX" gives "PPTX". An ending not
    // listed below gets an empty icon.
    const QString suffix = QFileInfo(info.fileName).suffix().toUpper();
    if (suffix == QLatin1String("PPT") || suffix == QLatin1String("PPTX"))
        return m_pptIcon;
    if (suffix == QLatin1String("PDF"))
        return m_pdfIcon;
    if (suffix == QLatin1String("DOC") || suffix == QLatin1String("DOCX"))
        return m_wordIcon;
    return QIcon();
}

// An empty m_parentId asks for the top level. The rows and the page count come back through
// sigDocumentList and sigDocumentNum, so callers set m_currentPage and m_parentId before this
// call.
void DocumentManagerWidget::requestList(int page)
{
    if (m_model)
        m_model->getQueryDocument(DocumentListPageSize, page, m_parentId);
}

// Asks for the list again at each show, since closing only hides the dialog, and starts the fade
// of the card.
void DocumentManagerWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_currentPage = int(m_ui->wgt_pageTurning->currentPage());
    requestList(m_currentPage);
    auto *opacity = new QGraphicsOpacityEffect(m_ui->widget);
    // A widget holds one graphics effect and deletes the old one when it gets another, so the
    // opacity effect takes the place of the shadow for the length of the fade.
    m_ui->widget->setGraphicsEffect(opacity);
    auto *fade = new QPropertyAnimation(opacity, "opacity", this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // InBack first runs below the start value, and the effect limits opacity to 0 to 1. The card
    // therefore stays invisible for roughly the first 250 of the 400 ms and then appears quickly.
    fade->setEasingCurve(QEasingCurve::InBack);
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        // Added only after the fade because the card cannot carry both effects at once. Setting it
        // deletes the opacity effect, which the finished animation no longer needs.
        auto *shadow = new QGraphicsDropShadowEffect(m_ui->widget);
        shadow->setOffset(0, 2);
        shadow->setColor(QColor(0, 0, 0, 77));
        shadow->setBlurRadius(30);
        m_ui->widget->setGraphicsEffect(shadow);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void DocumentManagerWidget::paintEvent(QPaintEvent *)
{
    // The overlay takes the host's input; only the card shows.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::transparent);
}

void DocumentManagerWidget::onGetDocumentList(bool success, const QString &errorText,
                                              const QList<TavroDocListInfo> &doclist)
{
    // A failed request leaves the rows already shown in place and only reports the error.
    if (!success) {
        TLOG_ERROR(QStringLiteral("get document list error=%1").arg(errorText));
        showTip(QStringLiteral("获取文档列表失败:\n") + errorText, kTipSeconds, PopupText);
        return;
    }
    QTableWidget *table = m_ui->tableWidget;
    m_ui->widgetFileEmpty->setVisible(doclist.isEmpty());
    table->setRowCount(0);
    table->clearContents();
    // Sorting is on only while the rows are added, so that each one moves to its place by time.
    table->setSortingEnabled(true);
    for (const TavroDocListInfo &info : doclist) {
        auto *name = new QTableWidgetItem(iconFor(info), info.fileName);
        // The first column carries the row's data: on_tableWidget_cellDoubleClicked reads the id
        // and the type from these roles.
        name->setData(Qt::UserRole, info.id);
        name->setData(Qt::UserRole + 1, info.fileType);
        name->setData(Qt::UserRole + 2, info.fileName);
        // Only entries of type 1 show a size; for a folder the cell stays blank.
        const QString size = info.fileType == 1 ? sizeText(info.fileSize) : QString();
        // The table sorts this column as text. With the year first and zero-padded fields, text
        // order is time order: "2024/03/09" comes before "2024/11/01".
        const QString time = info.createTime.toString(QStringLiteral("yyyy/MM/dd  hh:mm:ss"));
        // The row number holds only until the time item is set, because that can move the row. The
        // name and size therefore have to go in first.
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, 0, name);
        table->setItem(row, 1, new QTableWidgetItem(size));
        // With sorting on, this moves the row into place: newest first.
        table->setItem(row, 2, new QTableWidgetItem(time));
        TLOG_INFO(QStringLiteral("doclist name = %1,size = %2,timer = %3").arg(info.fileName, size, time));
    }
    table->setSortingEnabled(false);
    table->viewport()->update();
}

void DocumentManagerWidget::onGetDocumentNum(int, int pageNum)
{
    // The pager gets at least one page, so a count of 0 for an empty list becomes 1. Passing
    // m_currentPage keeps the pager on the page that was requested.
    m_ui->wgt_pageTurning->setPageCount(uint(pageNum <= 0 ? 1 : pageNum), uint(m_currentPage));
}

void DocumentManagerWidget::onCurrentPage(uint page)
{
    m_currentPage = int(page);
    requestList(m_currentPage);
}

// One button with two jobs: at the top level it uploads, inside a folder it leads back to the full
// list.
void DocumentManagerWidget::on_pushButtonUpload_clicked()
{
    if (!m_inFolder) {
        uploadFile();
        return;
    }
    // Cleared before requestList, which would otherwise ask for the folder again.
    m_parentId.clear();
    m_ui->tableWidget->clearContents();
    // Goes back to the page the folder was opened from: a folder opened on page 3 shows its own
    // page 1, and leaving it asks for page 3.
    m_currentPage = m_savedPage;
    leaveFolderMode();
    requestList(m_currentPage);
}

void DocumentManagerWidget::on_pushButtonClose_clicked()
{
    TLOG_ACTION(QStringLiteral("close documentlist window"));
    // Ends in hide, not close, so the dialog keeps its folder and page for the next show.
    fadeOut(false);
}

void DocumentManagerWidget::on_tableWidget_cellDoubleClicked(int row, int)
{
    // The items of a row may be gone between a folder change and its reply.
    const QTableWidgetItem *item = m_ui->tableWidget->item(row, 0);
    if (!item)
        return;
    const QString id = item->data(Qt::UserRole).toString();
    const int fileType = item->data(Qt::UserRole + 1).toInt();
    if (fileType == TavroDocListInfo::kFolder) {
        enterFolderMode();
        m_ui->labelIcon->show();
        m_ui->labelFolderName->setText(item->text());
        m_parentId = id;
        // Deletes the row's items, so the id, the type and the folder name have to be read from
        // the item before this.
        m_ui->tableWidget->clearContents();
        // Saved before m_currentPage is set to 1, or the way back to the old page would be lost.
        m_savedPage = m_currentPage;
        m_currentPage = 1;
        requestList(1);
    } else if (fileType == 1) {
        // Only starts the animation and returns at once, so the document is opened while the card
        // is still fading.
        fadeOut(false);
        const SessionData *data = m_session ? m_session->data() : nullptr;
        if (m_model)
            m_model->setActiveDocument(id, data ? data->userId : QString(), 0);
    }
}

// Changes the look and m_inFolder together, because the click handler decides by that flag what
// the button does. Callers set m_parentId and the page themselves.
void DocumentManagerWidget::enterFolderMode()
{
    m_ui->pushButtonUpload->setStyleSheet(
        QStringLiteral("QPushButton{color:rgba(153,153,153,1);border:none;background:transparent;"
                       "font-family:\"Microsoft YaHei\";font-size:%1px;}"
                       "QPushButton:hover,QPushButton:pressed{color:rgba(70,69,255,1);}")
            .arg(scaledMin(12)));
    m_ui->pushButtonUpload->setFixedSize(scaledSize(48, 28));
    m_ui->pushButtonUpload->setText(QStringLiteral("全部文件"));
    m_inFolder = true;
}

void DocumentManagerWidget::leaveFolderMode()
{
    m_ui->labelIcon->hide();
    m_ui->labelFolderName->clear();
    m_ui->pushButtonUpload->setStyleSheet(
        QStringLiteral("QPushButton{color:#ffffff;border:none;border-radius:2px;font-family:\"Microsoft YaHei\";"
                       "font-size:%1px;background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 rgba(70,69,255,1),"
                       "stop:1 rgba(129,107,255,1));}")
            .arg(scaledMin(12)));
    m_ui->pushButtonUpload->setFixedSize(scaledSize(80, 28));
    m_ui->pushButtonUpload->setText(QStringLiteral("上传文件"));
    m_inFolder = false;
}

// Takes the page from the pager and leaves m_parentId alone, so after an upload the same folder
// and page are listed again, now with the new file.
void DocumentManagerWidget::reloadListPage()
{
    m_currentPage = int(m_ui->wgt_pageTurning->currentPage());
    requestList(m_currentPage);
}

bool DocumentManagerWidget::fileNameIsValid(const QString &fileName)
{
    // Letters, digits and marks of any script, "_", blank, "-", ".", "/",
    // "(", ")", "@" and "&".
    static const QString pattern = QStringLiteral("^[\\p{L}\\p{M}\\p{Nd}_ \\-./()@&]+$");
    const QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    if (!expression.isValid()) {
        TLOG_ERROR(QStringLiteral("%1%2%3").arg(QStringLiteral("正则表达式"), pattern, QStringLiteral("无效")));
        return false;
    }
    // Ten full-width and typographic marks are accepted by turning them into "_" in a copy:
    // "lesson（1）.pdf" is tested as "lesson_1_.pdf" and passes, while "a+b.pdf" fails on the plus
    // sign. The file keeps its own name.
    QString copy = fileName;
    for (const QChar c : {QChar(0xFF08), QChar(0xFF09), QChar(0x300A), QChar(0x300B), QChar(0x3002), QChar(0x3001),
                          QChar(0x2014), QChar(0xFF1A), QChar(0x3010), QChar(0x3011)})
        copy.replace(c, QLatin1Char('_'));
    if (expression.match(copy).hasMatch())
        return true;
    showTip(QStringLiteral("%1%2").arg(fileName, QStringLiteral("\n上传失败，文件名不符合规范")), kTipSeconds,
            PopupText);
    return false;
}

// Answers the chosen path once the file has passed the tests, or an empty string, on which
// uploadFile stops. The file is opened to prove that it can be read and to get its size; it closes
// at the end of the method, and only the path goes on.
QString DocumentManagerWidget::getUploadFile()
{
    const QString path = m_chooseFile ? m_chooseFile(this) : QString();
    if (path.isEmpty())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        TLOG_ERROR(QStringLiteral("%1 open failed").arg(QFileInfo(path).fileName()));
        return QString();
    }
    const qint64 size = file.size();
    // A file of exactly kMaxUploadBytes passes. The 50 in the message and the "50M" in the table
    // header are separate literals, so they have to be changed along with the constant.
    if (size > kMaxUploadBytes) {
        showTip(QStringLiteral("%1%2MB").arg(QStringLiteral("上传文件不得超过")).arg(50), kTipSeconds, PopupText);
        return QString();
    }
    if (size == 0) {
        showTip(QStringLiteral("上传文件大小不得为零"), kTipSeconds, PopupText);
        return QString();
    }
    if (!fileNameIsValid(QFileInfo(path).fileName()))
        return QString();
    return path;
}

void DocumentManagerWidget::uploadFile()
{
    TLOG_ACTION(QStringLiteral("upload document begin"));
    const QString path = getUploadFile();
    if (path.isEmpty())
        return;
    // Stays disabled until onUploadFinished, so a second upload cannot be started while one is
    // running.
    m_ui->pushButtonUpload->setEnabled(false);
    showLoadingTip(kUploading, PopupSpinnerBesideText);
    if (!m_model)
        return;
    // Connected before uploadDocument is called, so that even an early result is received.
    if (!m_uploadSignalsConnected) {
        // Once: each result reaches the dialog once, however many uploads.
        connect(m_model, &TavroDocManager::sigUploadProgress, this, &DocumentManagerWidget::onUploadProgress);
        connect(m_model, &TavroDocManager::sigUploadFinished, this, &DocumentManagerWidget::onUploadFinished);
        m_uploadSignalsConnected = true;
    }
    m_model->uploadDocument(path);
}

void DocumentManagerWidget::onUploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    // Guards the division below against a total that is zero or not known.
    if (bytesTotal <= 0)
        return;
    // Multiplying by 100.0 first makes the division a floating-point one: 512 of 2048 bytes gives
    // "25", where whole numbers would drop the fraction.
    const QString percent = QString::number(bytesSent * 100.0 / bytesTotal, 'f', 0);
    showLoadingTip(QStringLiteral("%1%2 %").arg(kUploading + QStringLiteral("\n已上传："), percent),
                   PopupSpinnerBesideText);
}

void DocumentManagerWidget::onUploadFinished(bool isSuccess, int errCode, const QString &errString,
                                             const QJsonDocument &data)
{
    // Success also needs a non-empty array whose first entry is the new file id; any other answer
    // is shown as a failed upload.
    if (isSuccess && data.isArray() && !data.array().isEmpty()) {
        // Going through a variant gives the same text whether the service sends the id as a number
        // or as a string.
        TLOG_ACTION(
            QStringLiteral("upload document success, fileId = %1").arg(data.array().first().toVariant().toString()));
        reloadListPage();
        if (m_tip && !m_tip->isHidden())
            m_tip->fadeOut(false);
    } else {
        if (isSuccess && data.isArray())
            TLOG_ERROR(QStringLiteral("upload document response, invalid data, size = %1").arg(0));
        showTip(QStringLiteral("文档服务器异常，上传失败！"), kTipSeconds, PopupText);
        TLOG_ERROR(QStringLiteral("upload document error: errCode=%1, errString=%2").arg(errCode).arg(errString));
    }
    // Reached on success and on failure, since uploadFile disabled the button.
    m_ui->pushButtonUpload->setEnabled(true);
}

// Creates the popup at first use and then hands out the same one, so a new message replaces the
// one on screen instead of covering it.
PopupInforWidget *DocumentManagerWidget::tip()
{
    if (!m_tip)
        m_tip = new PopupInforWidget(this, PopupText, true, false);
    return m_tip;
}

void DocumentManagerWidget::showTip(const QString &text, int seconds, int type)
{
    PopupInforWidget *popup = tip();
    popup->setType(PopupInforType(type));
    popup->setText(text);
    popup->show();
    m_tipText = text;
    // The timer is tied to the dialog, so it does not fire once the dialog is gone.
    QTimer::singleShot(seconds * 1000, this, &DocumentManagerWidget::hideTips);
}

// Sets no timer, unlike showTip: the progress text stays until onUploadFinished fades it out or
// puts an error in its place.
void DocumentManagerWidget::showLoadingTip(const QString &text, int type)
{
    PopupInforWidget *popup = tip();
    popup->setType(PopupInforType(type));
    popup->setText(text);
    popup->show();
    m_tipText = text;
}

void DocumentManagerWidget::hideTips()
{
    if (m_tip && !m_tip->isHidden())
        m_tip->fadeOut(false);
}

bool DocumentManagerWidget::isTipShown() const
{
    return m_tip && !m_tip->isHidden();
}

void DocumentManagerWidget::fadeOut(bool closeAfter)
{
    auto *opacity = new QGraphicsOpacityEffect(m_ui->widget);
    // Replaces and thereby deletes the shadow that showEvent left on the card, so the card fades
    // without it.
    m_ui->widget->setGraphicsEffect(opacity);
    auto *fade = new QPropertyAnimation(opacity, "opacity", this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    // OutBack runs past the end value, and the effect limits opacity to 0. The card is therefore
    // gone after roughly 150 ms, but the dialog is hidden or closed only when the full 400 ms are
    // over.
    fade->setEasingCurve(QEasingCurve::OutBack);
    connect(fade, &QPropertyAnimation::finished, this, [this, closeAfter] {
        if (closeAfter)
            close();
        else
            hide();
    });
    // The animation deletes itself at the end. The opacity effect stays on the card at 0 until the
    // next showEvent puts a new one in its place.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}
