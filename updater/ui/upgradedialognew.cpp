/*
 * Drives the upgrade window built from a Designer form, from the running page to the result.
 * Progress and results come in as calls that update the form and m_state; clicks and close
 * requests pass m_state to the shared handlers, which emit the matching signal. The role chooses
 * pictures and colours, while a failure looks the same for every role. m_state must change
 * together with the button text, since it alone decides what a click does.
 */
#include "upgradedialognew.h"

#include "ui/upgradedialogstate.h"
#include "ui_upgradedialognew.h"

#include "approle.h"

#include <QCloseEvent>
#include <QPixmap>

namespace ui {

namespace {

const QString kFontFamily = QStringLiteral("Microsoft YaHei");
const QString kTeacherBar = QStringLiteral(
    "QProgressBar{background-color: rgba(238,238,238,1);height: 16px;border-radius:8px;}QProgressBar::chunk "
    "{background-color:qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 rgba(86,57,254,1), stop:1 "
    "rgba(143,107,255,1));border-radius:8px;}");
const QString kStudentBar = QStringLiteral(
    "QProgressBar{background-color: rgba(238,238,238,1);height: 16px;border-radius:8px;}QProgressBar::chunk "
    "{background-color:qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 rgba(255,164,48,1), stop:1 "
    "rgba(255,137,46,1));border-radius:8px;}");
const QString kErrorBar
    = QStringLiteral("QProgressBar{background-color: rgba(238,238,238,1);height: 16px;border-radius:8px;}"
                     "QProgressBar::chunk {background-color:rgba(255,120,120,1);border-radius:8px;}");
// %1 takes the font family and is filled in with arg() where the sheet is applied.
const QString kPercentLabel
    = QStringLiteral("QLabel{font-family:%1;font-size: 12px;font-weight:500;color:rgba(34,34,34,1);}");
const QString kErrorPercentLabel
    = QStringLiteral("QLabel{font-family:%1;font-size: 12px;font-weight:500;color:rgba(255,120,120,1);}");
// The selector limits the picture to the object named widget; without it the children would draw
// it too. With bk_update_stu for %1 the path becomes :/images/bk_update_stu.png.
const QString kBackground = QStringLiteral("QWidget#widget{border-image:url(:/images/%1.png);}");

} // namespace

UpgradeDialogNew::UpgradeDialogNew(QWidget *parent)
    : QWidget(parent)
    , m_form(std::make_unique<Ui::UpgradeDialogNew>())
{
    // Must come first: it creates the widgets that m_form points to, and it connects the
    // on_..._clicked slots by name, so renaming a button or its slot breaks that link silently.
    m_form->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::FramelessWindowHint);
    applyRoleStyles();

    m_form->stackedWidget->setCurrentWidget(m_form->page_update);
    m_form->stackedWidget_bottom->setCurrentWidget(m_form->page_normal);
    m_form->stackedWidget_update->setCurrentWidget(m_form->page_updating);
    // The casts give the list a single element type, since the buttons and the plain widget
    // differ. Of these, only btnIgnore is shown again here, after a success.
    for (QWidget *hidden :
         {static_cast<QWidget *>(m_form->btnRetryUpdate), static_cast<QWidget *>(m_form->btnInstall),
          m_form->wgtChecking, static_cast<QWidget *>(m_form->btnRetryCheck), static_cast<QWidget *>(m_form->btnLatest),
          static_cast<QWidget *>(m_form->btnCheck), static_cast<QWidget *>(m_form->btnIgnore)})
        hidden->hide();
    m_form->btnUpdate->show();

    // A short coloured chunk shows from the start while the label reads 0%.
    m_form->barPercent->setRange(0, 100);
    // m_shownPercent stays 0, so the first real report above zero replaces this value, even one
    // below 7.
    m_form->barPercent->setValue(7);
    m_form->lbPercent->setText(QStringLiteral("0%"));
    m_form->lbLoadingText->setText(tr("Updating"));
    m_form->btnUpdate->setText(tr("Cancel"));
    m_form->barPercent->setStyleSheet(isStudent() ? kStudentBar : kTeacherBar);
    m_form->lbLoadingPic->setPixmap(
        QPixmap(isStudent() ? QStringLiteral(":/images/glint_stu.png") : QStringLiteral(":/images/glint.png")));
    m_state = Updating;
}

UpgradeDialogNew::~UpgradeDialogNew() = default;

// Any role other than "student", an empty one included, gets the teacher look.
bool UpgradeDialogNew::isStudent() const
{
    return currentAppRole() == QLatin1String("student");
}

void UpgradeDialogNew::applyRoleStyles()
{
    m_form->lbPercent->setStyleSheet(kPercentLabel.arg(kFontFamily));
    m_form->barPercent->setStyleSheet(isStudent() ? kStudentBar : kTeacherBar);
    m_form->widget->setStyleSheet(
        kBackground.arg(isStudent() ? QStringLiteral("bk_update_stu") : QStringLiteral("bk_update")));
}

void UpgradeDialogNew::setProgress(int percent)
{
    // Reports may repeat or go back, as when a step starts over; the display holds the highest.
    // After 60, a report of 20 changes nothing until 61 arrives.
    if (percent <= m_shownPercent)
        return;
    m_shownPercent = percent;
    m_form->barPercent->setValue(percent);
    m_form->lbPercent->setText(QStringLiteral("%1%").arg(percent));
}

// Changes only the text. The state and progress stay as they are, so during an update the button
// still cancels.
void UpgradeDialogNew::showIncrementalFailed()
{
    m_form->lbLoadingText->setText(tr("Incremental Update Failed"));
}

void UpgradeDialogNew::showUpgradeResult(bool success)
{
    showResult(success, tr("Update Success"), tr("Update Failed"), UpdateSucceeded, UpdateFailed);
}

// Unlike UpgradeDialog, this keeps separate states for a cancel, though the shared button and
// close rules treat them like the update results.
void UpgradeDialogNew::showCancelResult(bool success)
{
    showResult(success, tr("Cancel Success"), tr("Cancel Failed"), CancelSucceeded, CancelFailed);
}

// Success fills the bar and offers a second button to close. Failure leaves the bar at the point
// reached, recoloured, and clears the percent. The state set here turns the main button from
// Cancel into the action its new text names.
void UpgradeDialogNew::showResult(bool success, const QString &successText, const QString &failureText,
                                  int successState, int failureState)
{
    if (success) {
        m_form->lbLoadingPic->setPixmap(QPixmap(isStudent() ? QStringLiteral(":/images/glint_complete_stu.png")
                                                            : QStringLiteral(":/images/glint_complete.png")));
        m_form->barPercent->setValue(100);
        m_form->lbPercent->setText(QStringLiteral("100%"));
        m_form->btnIgnore->setText(tr("Close"));
        m_form->btnIgnore->show();
        m_form->lbLoadingText->setText(successText);
        m_form->btnUpdate->setText(tr("Open Client Program"));
        m_state = successState;
        return;
    }
    m_form->lbLoadingPic->setPixmap(QPixmap(QStringLiteral(":/images/glint_error.png")));
    m_form->barPercent->setStyleSheet(kErrorBar);
    m_form->lbPercent->setText(QString());
    m_form->lbPercent->setStyleSheet(kErrorPercentLabel.arg(kFontFamily));
    m_form->lbLoadingText->setText(failureText);
    m_form->btnUpdate->setText(tr("Manual Update"));
    m_state = failureState;
}

void UpgradeDialogNew::showCanceling()
{
    m_form->lbLoadingText->setText(tr("Canceling"));
}

void UpgradeDialogNew::paintEvent(QPaintEvent *)
{
    // Nothing of its own: with a translucent background only the children show.
}

void UpgradeDialogNew::closeEvent(QCloseEvent *event)
{
    handleClose(this, &m_state, event);
}

void UpgradeDialogNew::on_btnUpdate_clicked()
{
    handleMainButton(this, &m_state);
}

void UpgradeDialogNew::on_btnIgnore_clicked()
{
    // Goes through closeEvent() like any other close. The button appears only after a success,
    // when the state lets the window close.
    close();
}

void UpgradeDialogNew::onNotifyFailed()
{
    showUpgradeResult(false);
}

// QWidget has no reject() of its own; this one does nothing and leaves m_state alone.
void UpgradeDialogNew::reject() { }

void UpgradeDialogNew::slotCloseWidget()
{
    close();
}

} // namespace ui
