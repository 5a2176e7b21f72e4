/*
 * Moves one upload row between a compact page while it waits and a taller page with a bar while it
 * uploads or has failed, and hides it when done. onProgress and onTaskState drop reports for other
 * paths and turn the rest into setState calls, which set page, colours and height together.
 * setFile has to come before titles and reports, as both are matched against what it stored.
 */
#include "widgets/olmoremaindtips.h"

#include "widgets/coreresources.h"
#include "widgets/imagelabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QString labelStyle(const char *colour)
{
    return QStringLiteral("font-size:12px;font-family:Microsoft YaHei;font-weight:400;color:%1;")
        .arg(QLatin1String(colour));
}

QString progressStyle(const char *chunkColour)
{
    return QStringLiteral("QProgressBar{background-color:rgba(238,238,238,255);height:8px;border-radius:4px;"
                          "border:none;}"
                          "QProgressBar::chunk{background-color:%1;border-radius:3px;}")
        .arg(QLatin1String(chunkColour));
}

QSpacerItem *fixedSpacer(int w, int h)
{
    return new QSpacerItem(w, h, QSizePolicy::Fixed, QSizePolicy::Minimum);
}

QLabel *makeLabel(const char *name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

OlmoRemaindTips::OlmoRemaindTips(QWidget *parent)
    : QWidget(parent)
{
    // Needed before the first image is read from a resource path.
    ensureCoreResources();
    buildForm();
    // Placed by hand, as the failed area has no layout: 10 plus 16 across and 16 down just fill
    // its minimum size of 26 by 16. buildForm must have made that area.
    m_uploadAgain = new ImageLabel(m_failedArea);
    m_uploadAgain->setObjectName(QStringLiteral("btnUploadAgain"));
    m_uploadAgain->setImage(QStringLiteral(":/images/upload_again.png"));
    m_uploadAgain->setGeometry(10, 0, 16, 16);
    connect(m_uploadAgain, &ImageLabel::clicked, this, &OlmoRemaindTips::slotUploadAgain);
    // 0 is above the initial maximum of -1, so the percentage is written here by the normal path.
    setState(Waiting, 0);
}

void OlmoRemaindTips::buildForm()
{
    setObjectName(QStringLiteral("OlmoRemaindTips"));
    setWindowTitle(QStringLiteral("Form"));
    setFixedSize(270, 63);
    // The selector names this widget, so its children do not take over the transparent background.
    setStyleSheet(QStringLiteral("QWidget#OlmoRemaindTips{background-color:rgba(255,255,255,0);}"));
    setAutoFillBackground(true);

    auto *rowLayout = new QHBoxLayout(this);
    rowLayout->setSpacing(0);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("stackedWidget"));
    rowLayout->addWidget(m_pages);

    const QString nameText = tr("课程视频文件...");
    const QString percentText = tr("0%");

    // Full page: name, percentage and failed area over the progress bar.
    m_fullPage = new QWidget(m_pages);
    m_fullPage->setObjectName(QStringLiteral("page"));
    auto *fullLayout = new QHBoxLayout(m_fullPage);
    fullLayout->setSpacing(0);
    fullLayout->setContentsMargins(0, 0, 0, 0);
    fullLayout->addItem(fixedSpacer(15, 20));
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    // This spacer and its twin at the end of the column share the spare height, which centres the
    // title line and the bar.
    column->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto *line = new QHBoxLayout;
    line->setSpacing(0);
    m_name = makeLabel("lbName", nameText, m_fullPage);
    m_name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_name->setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255,0);"));
    line->addWidget(m_name);
    line->addItem(fixedSpacer(10, 20));
    m_percent = makeLabel("label_2", percentText, m_fullPage);
    line->addWidget(m_percent);
    m_failedArea = new QWidget(m_fullPage);
    m_failedArea->setObjectName(QStringLiteral("failed_widget"));
    m_failedArea->setMinimumSize(26, 16);
    // While hidden, the area takes no room, and its width goes to the name.
    line->addWidget(m_failedArea);
    column->addLayout(line);
    column->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed));
    m_progress = new QProgressBar(m_fullPage);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setMinimumSize(200, 8);
    m_progress->setMaximumHeight(8);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    column->addWidget(m_progress);
    column->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    fullLayout->addLayout(column);
    fullLayout->addItem(fixedSpacer(15, 20));
    m_pages->addWidget(m_fullPage);

    // Compact page: name and percentage on one line.
    m_compactPage = new QWidget(m_pages);
    m_compactPage->setObjectName(QStringLiteral("page_2"));
    auto *compactLayout = new QHBoxLayout(m_compactPage);
    compactLayout->setSpacing(0);
    compactLayout->setContentsMargins(0, 0, 0, 0);
    compactLayout->addItem(fixedSpacer(15, 20));
    m_compactName = makeLabel("lbNameError", nameText, m_compactPage);
    compactLayout->addWidget(m_compactName);
    compactLayout->addItem(fixedSpacer(10, 20));
    m_compactPercent = makeLabel("lbPercent", percentText, m_compactPage);
    m_compactPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    compactLayout->addWidget(m_compactPercent);
    compactLayout->addItem(fixedSpacer(15, 20));
    m_pages->addWidget(m_compactPage);
}

void OlmoRemaindTips::setFile(const QString &fileName, const QString &filePath)
{
    m_fileName = fileName;
    m_filePath = filePath;
}

int OlmoRemaindTips::visibleHeight() const
{
    // Goes by the done flag and not by visibility, so a row hidden for some other reason still
    // counts with its height.
    return m_removed ? 0 : height();
}

void OlmoRemaindTips::setTitle(const QString &fileName, const QString &names)
{
    if (fileName != m_fileName)
        return;
    m_names = names;
    QString title;
    // A '-' guarantees at least two parts, so at(1) exists: "a-12" without names becomes
    // "自由课程(12)-无听课学生".
    if (fileName.contains(QLatin1Char('-'))) {
        const QStringList parts = fileName.split(QLatin1Char('-'));
        title = QStringLiteral("自由课程(") + parts.at(1) + QStringLiteral(")-")
            + (names.isEmpty() ? QStringLiteral("无听课学生") : names);
    } else {
        const QStringList parts = fileName.split(QLatin1Char('|'));
        // "a|b|c" with the names "N" gives "N(c)". With fewer than three parts the labels keep
        // their earlier title.
        if (parts.size() < 3)
            return;
        title = names + QLatin1Char('(') + parts.at(2) + QLatin1Char(')');
    }
    // The second row of a file name ends in "_2". The number is read only here, so setKind must
    // come before setTitle.
    if (m_kind != 1)
        title += QLatin1Char('_') + QString::number(m_kind);
    // A longer title is cut to 18 characters plus the dots, and the tooltip keeps it whole. Both
    // pages get it, so switching pages needs no copying.
    const QString shown = title.size() <= kMaxTitleLength ? title : title.left(kMaxTitleLength) + QStringLiteral("...");
    for (QLabel *label : {m_name, m_compactName}) {
        label->setText(shown);
        label->setToolTip(title);
    }
}

void OlmoRemaindTips::setState(int state, int percent)
{
    // A lower percentage is dropped, but the state still applies: after 40, a report of 35 shows
    // the uploading page with 40%.
    if (percent >= 0 && percent > m_maxPercent) {
        m_maxPercent = percent;
        const QString text = QString::number(percent) + QLatin1Char('%');
        m_percent->setText(text);
        m_compactPercent->setText(text);
        m_progress->setValue(percent);
    }
    switch (state) {
    case Waiting:
        m_pages->setCurrentWidget(m_compactPage);
        m_compactName->setStyleSheet(labelStyle("rgba(102,102,102,1)"));
        m_compactPercent->setStyleSheet(labelStyle("rgba(204,204,204,1)"));
        m_progress->hide();
        m_failedArea->hide();
        // One line needs 27, the page with the bar 63. visibleHeight passes the change on to the
        // list.
        setFixedHeight(27);
        break;
    case Uploading:
    case Failed:
        m_pages->setCurrentWidget(m_fullPage);
        m_name->setStyleSheet(labelStyle("rgba(34,34,34,1)"));
        m_percent->setStyleSheet(labelStyle("rgba(153,153,153,1)"));
        m_progress->setStyleSheet(progressStyle(state == Failed ? "rgba(255,95,95,1)" : "rgba(70,69,255,1)"));
        m_progress->show();
        m_failedArea->setVisible(state == Failed);
        setFixedHeight(63);
        break;
    case Done:
        // Nothing clears this flag again, so from here on the row counts with no height.
        m_removed = true;
        hide();
        break;
    default:
        break;
    }
}

void OlmoRemaindTips::onProgress(const QString &path, qint64 sent, qint64 total)
{
    if (!isForFile(path))
        return;
    // Tested first, so 0 of 0 counts as done and the division below cannot meet a zero: there
    // total is greater than sent, which is at least 0. 45 of 200 gives 22, rounded down.
    if (sent >= total)
        setState(Done, 100);
    else if (sent < 0)
        setState(Failed, -1);
    else
        setState(Uploading, int(sent * 100 / total));
}

void OlmoRemaindTips::onTaskState(const QString &path, bool success)
{
    if (!isForFile(path))
        return;
    if (success)
        setState(Done, 100);
    else
        setState(Failed, -1);
}

void OlmoRemaindTips::slotUploadAgain()
{
    // Set before the signal, so that a receiver that reports progress at once is not overwritten
    // by Waiting. The -1 leaves the percentage reached so far on show.
    setState(Waiting, -1);
    emit sigUploadAgain(m_filePath);
}
