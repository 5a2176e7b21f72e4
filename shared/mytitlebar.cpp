/*
 * Shows a title bar whose background is chosen once, at construction, from currentAppRole, and
 * passes the close click on as sigCloseWidget.
 */
#include "mytitlebar.h"

#include "approle.h"
#include "ui_mytitlebar.h"

namespace {

// Roles are compared case-sensitively: only "teacher" gets the teacher colour.
QString styleSheetForRole(const QString &role)
{
    const QString background
        = role == QLatin1String("teacher") ? QStringLiteral("rgba(70,69,255,1)") : QStringLiteral("rgba(255,137,46,1)");
    return QStringLiteral("background:%1;border-top-left-radius:2px;border-top-right-radius:2px;"
                          "border-bottom-right-radius:0px;border-bottom-left-radius:0px;")
        .arg(background);
}

} // namespace

MyTitlebar::MyTitlebar(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::MyTitlebar>())
{
    m_ui->setupUi(this);
    setStyleSheet(styleSheetForRole(currentAppRole()));
}

// Defined here, where Ui::MyTitlebar is complete, since unique_ptr cannot delete an incomplete
// type.
MyTitlebar::~MyTitlebar() = default;

void MyTitlebar::setTitle(const QString &title)
{
    m_ui->lbTitle->setText(title);
}

// setupUi connects this slot by its name, so it must keep matching the object name btnClose.
void MyTitlebar::on_btnClose_clicked()
{
    emit sigCloseWidget();
}
