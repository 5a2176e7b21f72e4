// The device check wizard's form: the result page and the test pages, with
// the object names the rest of the wizard and its tests look for, and the
// scaling pass over them.
#include "basisinspectwidget.h"
#include "lobbyresources.h"

#include "util/screenscale.h"
#include "widgets/mycombobox.h"
#include "widgets/userdefinedlabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The panel is smaller than the 892 by 586 window, so before scaling it leaves 126 pixels free on
// the left and right and 73 above and below.
const QSize kPanelSize(640, 440);
// %1 takes the panel's object name. The id selector keeps the white background and round corners
// on the panel itself; without it the child widgets would pick up the same rule.
const char kPanelStyle[] = "#%1{background:white;border-radius:8px;}";
const char kTitleStyle[] = "QLabel{font-family:\"Microsoft YaHei\";font-size:16px;font-weight:bold;color:#333333;}";
const char kTextStyle[] = "QLabel{font-family:\"Microsoft YaHei\";font-size:12px;color:#666666;}";
const char kStepStyle[] = "QPushButton{border:none;background:transparent;font-family:\"Microsoft YaHei\";"
                          "font-size:12px;color:#333333;}";
const char kOrangeButtonStyle[] = "QPushButton{background:#FF892E;color:white;border:none;border-radius:16px;"
                                  "font-family:\"Microsoft YaHei\";font-size:14px;}"
                                  "QPushButton:disabled{background:#FFC9A0;}";
const char kPlainButtonStyle[] = "QPushButton{background:white;color:#FF892E;border:1px solid #FF892E;"
                                 "border-radius:16px;font-family:\"Microsoft YaHei\";font-size:14px;}";
// %1 is the base name of the picture, so "inspect_bad" gives
// :/newimages/newimages/inspect_bad.png.
const char kJudgeStyle[] = "QPushButton{border:none;border-image:url(:/newimages/newimages/%1.png);}";
// %1 is the chunk colour. A chunk is 7 pixels wide with a margin of 3, so a block comes every 10
// pixels and a bar of 268 pixels holds about 26. Both microphone bars use this pattern, so their
// blocks line up.
const char kLevelStyle[] = "QProgressBar{border:none;background:transparent;}"
                           "QProgressBar::chunk{background:%1;width:7px;margin-right:3px;}";

QLabel *label(const QString &name, const QString &text, QWidget *parent, const char *style = kTextStyle)
{
    auto *created = new QLabel(text, parent);
    created->setObjectName(name);
    created->setStyleSheet(QLatin1String(style));
    return created;
}

// A default QSize is invalid, so a button made without a size gets no fixed size and is laid out
// by its text. The step buttons rely on this.
QPushButton *button(const QString &name, const QString &text, QWidget *parent, const QString &style,
                    QSize size = QSize())
{
    auto *created = new QPushButton(text, parent);
    created->setObjectName(name);
    created->setStyleSheet(style);
    created->setCursor(Qt::PointingHandCursor);
    if (size.isValid())
        created->setFixedSize(size);
    return created;
}

// A white panel with a title and a close button on top.
QWidget *panel(const QString &name, const QString &titleName, const QString &title, const QString &closeName,
               QWidget *parent, QPushButton **close, QVBoxLayout **body)
{
    // Hands two things back through the out parameters: the close button, which the caller must
    // connect, and the vertical layout, to which the caller adds its rows under the title. The
    // name serves as object name and as style selector, so the two can't drift apart.
    auto *content = new QWidget(parent);
    content->setObjectName(name);
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QString::fromLatin1(kPanelStyle).arg(name));
    content->setFixedSize(kPanelSize);
    auto *layout = new QVBoxLayout(content);
    // Layouts get names too, because scaleChildren() passes over a layout without one, and its
    // margins and spacers would then keep their unscaled values.
    layout->setObjectName(name + QStringLiteral("Layout"));
    layout->setContentsMargins(24, 16, 24, 20);
    layout->setSpacing(12);
    auto *top = new QHBoxLayout;
    top->setObjectName(name + QStringLiteral("TitleLayout"));
    // Balances the close button, which is also 20 pixels wide, so that the title between the two
    // equal stretches stands in the true middle of the panel.
    top->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    top->addStretch();
    top->addWidget(label(titleName, title, content, kTitleStyle));
    top->addStretch();
    *close = button(closeName, QString(), content, QLatin1String(kCardCloseStyle), QSize(20, 20));
    top->addWidget(*close);
    layout->addLayout(top);
    *body = layout;
    return content;
}

// The two judgement buttons of a device page, bad then good.
QHBoxLayout *judgeRow(const QString &badName, const QString &goodName, QWidget *parent)
{
    // The row has no parent until the caller adds it to a layout, while the buttons belong to the
    // given parent at once. The button names matter: buildTestsPage() looks the buttons up by them
    // to connect the slots. The row's own name comes from the bad button, as in btnMicBadRow.
    auto *row = new QHBoxLayout;
    row->setObjectName(badName + QStringLiteral("Row"));
    row->addStretch();
    row->addWidget(
        button(badName, QString(), parent, QString::fromLatin1(kJudgeStyle).arg("inspect_bad"), QSize(44, 44)));
    row->addSpacing(40);
    row->addWidget(
        button(goodName, QString(), parent, QString::fromLatin1(kJudgeStyle).arg("inspect_good"), QSize(44, 44)));
    row->addStretch();
    return row;
}

} // namespace

// The outer stack is made first, then both pages are built and handed to it, which makes it their
// owner. Each page builder stores the widgets needed later in m_ui, so nothing in m_ui that they
// set may be used before this method has run.
void BasisInspectWidget::buildForm()
{
    setObjectName(QStringLiteral("BasisInspectWidget"));
    resize(892, 586);
    setWindowTitle(QStringLiteral("OrbiClient"));
    setAttribute(Qt::WA_TranslucentBackground);

    m_ui.stackedWidget_2 = new QStackedWidget(this);
    m_ui.stackedWidget_2->setObjectName(QStringLiteral("stackedWidget_2"));
    m_ui.page_8 = buildResultPage();
    m_ui.page_7 = buildTestsPage();
    m_ui.stackedWidget_2->addWidget(m_ui.page_8);
    m_ui.stackedWidget_2->addWidget(m_ui.page_7);
    // A stack shows the first page added to it, which here is the result page, so the tests page
    // has to be chosen explicitly.
    m_ui.stackedWidget_2->setCurrentWidget(m_ui.page_7);

    auto *centre = new QGridLayout(this);
    centre->setContentsMargins(0, 0, 0, 0);
    // The alignment keeps the stack at its own size in the middle of the window; without it the
    // grid would stretch the stack over the whole cell.
    centre->addWidget(m_ui.stackedWidget_2, 0, 0, Qt::AlignCenter);
}

// Builds the page with a picture, one row for each of the four checks, a hint and the two closing
// buttons. The value labels start empty and are kept in m_ui so that the results can be written
// into them later.
QWidget *BasisInspectWidget::buildResultPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("page_8"));
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    QPushButton *close = nullptr;
    QVBoxLayout *body = nullptr;
    QWidget *content = panel(QStringLiteral("wgtResult"), QStringLiteral("lbResultTitle"), QStringLiteral("检测结果"),
                             QStringLiteral("btnResultClose"), page, &close, &body);
    pageLayout->addWidget(content);
    connect(close, &QPushButton::clicked, this, &BasisInspectWidget::on_btnResultClose_clicked);

    auto *picture = label(QStringLiteral("lbResultPic"), QString(), content);
    picture->setPixmap(QPixmap(QStringLiteral(":/newimages/newimages/inspect_result.png")));
    picture->setAlignment(Qt::AlignCenter);
    body->addWidget(picture);

    auto *grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("resultGrid"));
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(10);
    // The three lists and the pointer array below run in parallel: entry 2 of each is the
    // microphone. A new check needs an entry in all four at the same place, since the loop counts
    // by keys alone and would read past the end of a shorter one.
    const QStringList keys {QStringLiteral("lbNetworkKey"), QStringLiteral("lbCamerakKey"), QStringLiteral("lbMicKey"),
                            QStringLiteral("lbSoundKey")};
    const QStringList keyTexts {QStringLiteral("网络检测"), QStringLiteral("摄像头检测"), QStringLiteral("麦克风检测"),
                                QStringLiteral("扬声器检测")};
    const QStringList values {QStringLiteral("lbNetworkValue"), QStringLiteral("lbCamerakValue"),
                              QStringLiteral("lbMicValue"), QStringLiteral("lbSoundValue")};
    // Holds the addresses of the members, not their values, so that the loop can store each label
    // it creates in the right member.
    QLabel **valueLabels[] = {&m_ui.lbNetworkValue, &m_ui.lbCamerakValue, &m_ui.lbMicValue, &m_ui.lbSoundValue};
    for (int row = 0; row < keys.size(); ++row) {
        // Keys go to column 1, aligned right, and values to column 2, aligned left, so they meet
        // at the gap between the columns. The empty columns 0 and 3 take the spare width in equal
        // parts and keep the pair centred.
        grid->addWidget(label(keys[row], keyTexts[row], content), row, 1, Qt::AlignRight);
        *valueLabels[row] = label(values[row], QString(), content);
        grid->addWidget(*valueLabels[row], row, 2, Qt::AlignLeft);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(3, 1);
    body->addLayout(grid);

    auto *tips = label(QStringLiteral("lbResultTips"),
                       QStringLiteral("若检测完有项目不通过，请尽快检修设备，以保证课程的完整进行！"), content);
    tips->setAlignment(Qt::AlignCenter);
    tips->setWordWrap(true);
    body->addWidget(tips);
    // Takes up the spare height, so the buttons stay at the foot of the panel.
    body->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("resultButtons"));
    buttons->addStretch();
    auto *retry = button(QStringLiteral("btnRetry"), QStringLiteral("重新检测"), content,
                         QLatin1String(kPlainButtonStyle), QSize(120, 32));
    auto *complete = button(QStringLiteral("btnComplete"), QStringLiteral("完成检测"), content,
                            QLatin1String(kOrangeButtonStyle), QSize(120, 32));
    buttons->addWidget(retry);
    buttons->addSpacing(24);
    buttons->addWidget(complete);
    buttons->addStretch();
    body->addLayout(buttons);
    connect(retry, &QPushButton::clicked, this, &BasisInspectWidget::on_btnRetry_clicked);
    connect(complete, &QPushButton::clicked, this, &BasisInspectWidget::on_btnComplete_clicked);
    return page;
}

// Builds, from top to bottom, the row of steps, the inner stack with one page for each stage, and
// the state bar. The signals of the device boxes and judgement buttons are connected at the very
// end, because those widgets only exist once buildDevicePage() has made them.
QWidget *BasisInspectWidget::buildTestsPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("page_7"));
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    QPushButton *close = nullptr;
    QVBoxLayout *body = nullptr;
    QWidget *content = panel(QStringLiteral("wgtTestContent"), QStringLiteral("lbTestTitle"),
                             QStringLiteral("设备检测"), QStringLiteral("btnTestClose"), page, &close, &body);
    pageLayout->addWidget(content);
    connect(close, &QPushButton::clicked, this, &BasisInspectWidget::on_btnTestClose_clicked);

    auto *steps = new QHBoxLayout;
    steps->setObjectName(QStringLiteral("stepLayout"));
    steps->setSpacing(4);
    const QString stepStyle = QLatin1String(kStepStyle);
    m_ui.btnTestNetwork = button(QStringLiteral("btnTestNetwork"), QStringLiteral("网络检测  "), content, stepStyle);
    m_ui.btnTestCamera = button(QStringLiteral("btnTestCamera"), QStringLiteral("摄像头检测"), content, stepStyle);
    m_ui.btnTestMic = button(QStringLiteral("btnTestMic"), QStringLiteral("麦克风检测"), content, stepStyle);
    m_ui.btnTestSound = button(QStringLiteral("btnTestSound"), QStringLiteral("播放器检测"), content, stepStyle);
    QPushButton *stepButtons[] = {m_ui.btnTestNetwork, m_ui.btnTestCamera, m_ui.btnTestMic, m_ui.btnTestSound};
    // Four buttons have three gaps, so a progress label follows each button but the last. The
    // array counts from 0 and the object names from 1: the label after the network button is
    // lbTestProgress[0], named lbTestProgress_1.
    for (int i = 0; i < 4; ++i) {
        // The steps only show where the wizard stands. button() gave them the pointing hand, so
        // the arrow is put back, and they take no keyboard focus.
        stepButtons[i]->setCursor(Qt::ArrowCursor);
        stepButtons[i]->setFocusPolicy(Qt::NoFocus);
        steps->addWidget(stepButtons[i]);
        if (i < 3) {
            m_ui.lbTestProgress[i] = label(QStringLiteral("lbTestProgress_%1").arg(i + 1), QString(), content);
            m_ui.lbTestProgress[i]->setFixedSize(40, 4);
            // Stretches whatever picture the label is given to its fixed 40 by 4 pixels, and lets
            // the picture follow when the label is scaled.
            m_ui.lbTestProgress[i]->setScaledContents(true);
            steps->addWidget(m_ui.lbTestProgress[i]);
        }
    }
    body->addLayout(steps);

    // This stack has to exist before buildNetworkPages() runs, because that method adds its two
    // pages to it directly. They become pages 0 and 1, and the device pages added further down
    // become 2, 3 and 4.
    m_ui.stackedWidget_12 = new QStackedWidget(content);
    m_ui.stackedWidget_12->setObjectName(QStringLiteral("stackedWidget_12"));
    buildNetworkPages();

    // The camera.
    auto *cameraArea = new QWidget;
    // Created without a parent, as are the other two middle parts; buildDevicePage() makes each
    // one a child of its page.
    cameraArea->setObjectName(QStringLiteral("wgtCarema"));
    auto *cameraLayout = new QHBoxLayout(cameraArea);
    cameraLayout->setObjectName(QStringLiteral("caremaLayout"));
    cameraLayout->setContentsMargins(0, 0, 0, 0);
    m_ui.lbCarema = label(QStringLiteral("lbCarema"), QString(), cameraArea);
    m_ui.lbCarema->setFixedSize(240, 135);
    m_ui.lbCarema->setAlignment(Qt::AlignCenter);
    // Replaces the text style that label() has set, so the area shows as a dark box while it has
    // no picture.
    m_ui.lbCarema->setStyleSheet(QStringLiteral("QLabel{background:#2E2E2E;}"));
    cameraLayout->addStretch();
    cameraLayout->addWidget(m_ui.lbCarema);
    cameraLayout->addStretch();
    m_ui.pageResultCarema = buildDevicePage(
        QStringLiteral("pageResultCarema"), QStringLiteral("请选择摄影头"), &m_ui.comSelectCarema, cameraArea,
        {QStringLiteral("lbCaremaTips"), QStringLiteral("Q:是否可以看到自己摄像头中的画面？")},
        QStringLiteral("btnCaremaBad"), QStringLiteral("btnCaremaGood"));
    // buildDevicePage() leaves the box unnamed. Without a name scaleChildren() would skip it, and
    // the box would keep its 268 by 30 pixels while the rest of the page changed size. The same
    // holds for the other two boxes.
    m_ui.comSelectCarema->setObjectName(QStringLiteral("comSelectCarema"));

    // The microphone: a grey full bar under the green level.
    auto *levels = new QWidget;
    levels->setObjectName(QStringLiteral("widget_15"));
    // The bars lie on top of each other at fixed positions in this widget, since a layout would
    // place them side by side. The widget's fixed size is what the row around it uses to centre
    // them.
    levels->setFixedSize(268, 22);
    // The grey bar has to be created first: a sibling created later is drawn above it, and the
    // green bar must lie on top. The green bar's background is transparent, so the grey blocks
    // show wherever the level does not reach.
    m_ui.proMic_2 = new QProgressBar(levels);
    m_ui.proMic_2->setObjectName(QStringLiteral("proMic_2"));
    m_ui.proMic_2->setStyleSheet(QString::fromLatin1(kLevelStyle).arg(QStringLiteral("rgba(230,230,230,1)")));
    m_ui.proMic_2->setGeometry(0, 1, 268, 20);
    m_ui.proMic_2->setTextVisible(false);
    // A progress bar runs from 0 to 100 by default, so this one is full and stays as the backdrop,
    // while proMic starts empty.
    m_ui.proMic_2->setValue(100);
    m_ui.proMic = new QProgressBar(levels);
    m_ui.proMic->setObjectName(QStringLiteral("proMic"));
    m_ui.proMic->setStyleSheet(QString::fromLatin1(kLevelStyle).arg(QStringLiteral("rgba(1,212,193,1)")));
    m_ui.proMic->setGeometry(0, 1, 268, 20);
    m_ui.proMic->setTextVisible(false);
    m_ui.proMic->setValue(0);
    auto *levelRow = new QWidget;
    levelRow->setObjectName(QStringLiteral("micLevelRow"));
    auto *levelLayout = new QHBoxLayout(levelRow);
    levelLayout->setObjectName(QStringLiteral("micLevelLayout"));
    levelLayout->setContentsMargins(0, 0, 0, 0);
    levelLayout->addStretch();
    levelLayout->addWidget(levels);
    levelLayout->addStretch();
    m_ui.pageResultMic
        = buildDevicePage(QStringLiteral("pageResultMic"), QStringLiteral("请选择麦克风"), &m_ui.comSelectMic, levelRow,
                          {QStringLiteral("lbMicTips_1"), QStringLiteral("1.对着麦克风从1数到10 "),
                           QStringLiteral("lbMicTips_2"), QStringLiteral("2.可以看到绿条滚动，则代表麦克风正常使用")},
                          QStringLiteral("btnMicBad"), QStringLiteral("btnMicGood"));
    m_ui.comSelectMic->setObjectName(QStringLiteral("comSelectMic"));

    // The speaker.
    auto *soundRow = new QWidget;
    soundRow->setObjectName(QStringLiteral("soundTestRow"));
    auto *soundLayout = new QHBoxLayout(soundRow);
    soundLayout->setObjectName(QStringLiteral("soundTestLayout"));
    soundLayout->setContentsMargins(0, 0, 0, 0);
    soundLayout->addStretch();
    soundLayout->addWidget(label(QStringLiteral("lbBtnSoundTest"), QStringLiteral("请点击按钮"), soundRow));
    m_ui.btnSoundClick = button(QStringLiteral("btnSoundClick"), QStringLiteral("扬声器测试"), soundRow,
                                QLatin1String(kPlainButtonStyle), QSize(130, 32));
    soundLayout->addWidget(m_ui.btnSoundClick);
    soundLayout->addStretch();
    m_ui.pageResultSound
        = buildDevicePage(QStringLiteral("pageResultSound"), QStringLiteral("请选择扬声器"), &m_ui.comSelectSound,
                          soundRow, {QStringLiteral("lbSoundTips"), QStringLiteral("Q:你是否能听到耳机中的声音呢？")},
                          QStringLiteral("btnSoundBad"), QStringLiteral("btnSoundGood"));
    m_ui.comSelectSound->setObjectName(QStringLiteral("comSelectSound"));
    connect(m_ui.btnSoundClick, &QPushButton::clicked, this, &BasisInspectWidget::on_btnSoundClick_clicked);

    // The pages join the stack in the order of the step buttons, behind the two network pages.
    // They must be in it before the judgement buttons are looked up below, because only then are
    // they descendants of the panel.
    for (QWidget *devicePage : {m_ui.pageResultCarema, m_ui.pageResultMic, m_ui.pageResultSound})
        m_ui.stackedWidget_12->addWidget(devicePage);
    // The stretch of 1 gives the spare height to the test pages, so the state bar keeps its own
    // height at the bottom.
    body->addWidget(m_ui.stackedWidget_12, 1);

    // The state bar.
    auto *stateBar = new QWidget(content);
    stateBar->setObjectName(QStringLiteral("widget_11"));
    auto *stateLayout = new QHBoxLayout(stateBar);
    stateLayout->setObjectName(QStringLiteral("stateLayout"));
    stateLayout->setContentsMargins(0, 0, 0, 0);
    stateLayout->addStretch();
    m_ui.lbStatePic = label(QStringLiteral("lbStatePic"), QString(), stateBar);
    m_ui.lbStatePic->setPixmap(QPixmap(QStringLiteral(":/newimages/newimages/state_tip.png")));
    m_ui.lbStatePic->setFixedSize(16, 16);
    m_ui.lbStatePic->setScaledContents(true);
    stateLayout->addWidget(m_ui.lbStatePic);
    m_ui.lbStateText = new UserDefinedLabel(stateBar);
    m_ui.lbStateText->setObjectName(QStringLiteral("lbStateText"));
    m_ui.lbStateText->setScaledContents(true);
    // Lets the system open a link in the state text when it is clicked. This needs the rich text
    // format set next, since plain text would show the link's markup instead.
    m_ui.lbStateText->setOpenExternalLinks(true);
    m_ui.lbStateText->setTextFormat(Qt::RichText);
    stateLayout->addWidget(m_ui.lbStateText);
    stateLayout->addStretch();
    body->addWidget(stateBar);

    // The first entry put into an empty box moves its index from -1 to 0, so unless signals are
    // blocked these slots also run when the boxes are filled, not only when a person chooses a
    // device.
    connect(m_ui.comSelectCarema, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &BasisInspectWidget::on_combCarmera_currentIndexChanged);
    connect(m_ui.comSelectMic, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &BasisInspectWidget::on_combMacrophone_currentIndexChanged);
    connect(m_ui.comSelectSound, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &BasisInspectWidget::on_combSound_currentIndexChanged);
    // Pairs each button's object name with its slot. The names must match those given to
    // buildDevicePage() above letter for letter: findChild() returns null for a name it does not
    // find, and that button would then do nothing when clicked.
    const struct
    {
        const char *name;
        void (BasisInspectWidget::*slot)();
    } judges[] = {{"btnCaremaBad", &BasisInspectWidget::on_btnCaremaBad_clicked},
                  {"btnCaremaGood", &BasisInspectWidget::on_btnCaremaGood_clicked},
                  {"btnMicBad", &BasisInspectWidget::on_btnMicBad_clicked},
                  {"btnMicGood", &BasisInspectWidget::on_btnMicGood_clicked},
                  {"btnSoundBad", &BasisInspectWidget::on_btnSoundBad_clicked},
                  {"btnSoundGood", &BasisInspectWidget::on_btnSoundGood_clicked}};
    for (const auto &judge : judges)
        connect(content->findChild<QPushButton *>(QLatin1String(judge.name)), &QPushButton::clicked, this, judge.slot);
    return page;
}

// Needs stackedWidget_12 to exist already. Makes the page that starts the check and the page with
// its outcome, and adds both to the stack itself, unlike buildDevicePage(), which leaves that to
// the caller.
QWidget *BasisInspectWidget::buildNetworkPages()
{
    m_ui.pageStartTest = new QWidget;
    m_ui.pageStartTest->setObjectName(QStringLiteral("pageStartTest"));
    auto *start = new QVBoxLayout(m_ui.pageStartTest);
    start->setObjectName(QStringLiteral("startTestLayout"));
    m_ui.lbTestGif = label(QStringLiteral("lbTestGif"), QString(), m_ui.pageStartTest);
    m_ui.lbTestGif->setFixedSize(120, 120);
    start->addStretch();
    start->addWidget(m_ui.lbTestGif, 0, Qt::AlignHCenter);
    m_ui.btnStartTest = button(QStringLiteral("btnStartTest"), QStringLiteral("开始检测"), m_ui.pageStartTest,
                               QLatin1String(kOrangeButtonStyle), QSize(140, 32));
    start->addSpacing(16);
    start->addWidget(m_ui.btnStartTest, 0, Qt::AlignHCenter);
    start->addStretch();
    connect(m_ui.btnStartTest, &QPushButton::clicked, this, &BasisInspectWidget::on_btnStartTest_clicked);

    m_ui.pageResultNetwork = new QWidget;
    m_ui.pageResultNetwork->setObjectName(QStringLiteral("pageResultNetwork"));
    auto *result = new QVBoxLayout(m_ui.pageResultNetwork);
    result->setObjectName(QStringLiteral("resultNetworkLayout"));
    m_ui.lbNetworkState = label(QStringLiteral("lbNetworkState"), QString(), m_ui.pageResultNetwork);
    m_ui.lbNetworkStateText
        = label(QStringLiteral("lbNetworkStateText"), QStringLiteral("网络状态良好"), m_ui.pageResultNetwork);
    auto *next = button(QStringLiteral("btnNextStep"), QStringLiteral("下一步"), m_ui.pageResultNetwork,
                        QLatin1String(kOrangeButtonStyle), QSize(140, 32));
    result->addStretch();
    result->addWidget(m_ui.lbNetworkState, 0, Qt::AlignHCenter);
    result->addWidget(m_ui.lbNetworkStateText, 0, Qt::AlignHCenter);
    result->addSpacing(16);
    result->addWidget(next, 0, Qt::AlignHCenter);
    result->addStretch();
    connect(next, &QPushButton::clicked, this, &BasisInspectWidget::on_btnNextStep_clicked);

    // The first page added to an empty stack becomes the current one, so the start page is what
    // the stack shows until another is chosen. Swapping these two lines would open it on the
    // network result.
    m_ui.stackedWidget_12->addWidget(m_ui.pageStartTest);
    m_ui.stackedWidget_12->addWidget(m_ui.pageResultNetwork);
    return m_ui.pageStartTest;
}

// The frame shared by the camera, microphone and speaker pages: a row to choose the device, the
// given middle part, the hints, and the judgement buttons at the bottom. The new box is returned
// through the pointer, and naming and connecting it is left to the caller.
QWidget *BasisInspectWidget::buildDevicePage(const QString &name, const QString &selectText, MyComboBox **box,
                                             QWidget *middle, const QStringList &tips, const QString &badName,
                                             const QString &goodName)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    auto *layout = new QVBoxLayout(page);
    layout->setObjectName(name + QStringLiteral("Layout"));
    layout->setSpacing(10);
    auto *select = new QHBoxLayout;
    select->setObjectName(name + QStringLiteral("SelectLayout"));
    select->addStretch();
    // Drops the 10 characters of "pageResult" and keeps the rest, so pageResultMic gives
    // lbSelectMic. The page's name must therefore begin with that prefix.
    const QString selectName = QStringLiteral("lbSelect") + name.mid(QStringLiteral("pageResult").size());
    select->addWidget(label(selectName, selectText, page));
    *box = new MyComboBox(page);
    (*box)->setFixedSize(268, 30);
    // Works on a copy of the box's font, so only the size changes and the family and the other
    // settings stay.
    QFont font = (*box)->font();
    font.setPixelSize(12);
    (*box)->setFont(font);
    select->addWidget(*box);
    select->addStretch();
    layout->addLayout(select);
    // From here on the page owns the middle part and deletes it with itself.
    middle->setParent(page);
    layout->addWidget(middle);
    // The list holds pairs of object name and text. The microphone's four strings give two labels,
    // at i = 0 and i = 2. The bound is on i + 1, so a name left without a text at the end is
    // passed over and an empty list gives no label.
    for (int i = 0; i + 1 < tips.size(); i += 2) {
        QLabel *tip = label(tips[i], tips[i + 1], page);
        tip->setAlignment(Qt::AlignCenter);
        layout->addWidget(tip);
    }
    layout->addStretch();
    layout->addLayout(judgeRow(badName, goodName, page));
    return page;
}

// Scales the current sizes in place and keeps no record of the originals, so a second call would
// scale the scaled values again. It must run after buildForm(), since it walks the finished widget
// tree.
void BasisInspectWidget::scaleChildren()
{
    // 1440 is put through the scaling just to learn its direction. When sizes grow, the maximum
    // has to rise first, and when they shrink, the minimum has to fall first. For a button fixed
    // at 120 that goes to 180, raising the minimum first would leave it above the maximum for a
    // moment.
    const bool maximaFirst = scaledWidth(1440) >= 1440;
    const auto scaleMaxima = [](QWidget *widget) {
        // A widget without a set maximum carries Qt's very large default, which must not be
        // scaled. The limit of 1000 tells the two apart; the largest size fixed in this form is
        // the panel's width of 640.
        if (widget->maximumWidth() < 1000)
            widget->setMaximumWidth(scaledWidth(widget->maximumWidth()));
        // Heights go through the width's scaling as well, so both sides change alike and shapes
        // such as the 240 by 135 camera area keep their proportions.
        if (widget->maximumHeight() < 1000)
            widget->setMaximumHeight(scaledWidth(widget->maximumHeight()));
    };
    const auto scaleMinima = [](QWidget *widget) {
        // A minimum of 0 means that none was set, so there is nothing to scale.
        if (widget->minimumWidth() != 0)
            widget->setMinimumWidth(scaledWidth(widget->minimumWidth()));
        if (widget->minimumHeight() != 0)
            widget->setMinimumHeight(scaledWidth(widget->minimumHeight()));
    };
    // Only objects with a name of their own are scaled. Qt names some of its internal widgets with
    // the prefix qt_ and leaves others unnamed, and changing the limits of those could upset the
    // widgets they are part of.
    const auto named = [](const QObject *object) {
        const QString name = object->objectName();
        return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"))
            && !name.startsWith(QLatin1String("containerObj"));
    };
    // The search goes down through all levels and includes pages that are not showing, so both
    // outer pages are scaled in one pass. The stack itself is not among its own children and is
    // left as it is.
    for (QWidget *widget : m_ui.stackedWidget_2->findChildren<QWidget *>()) {
        if (!named(widget))
            continue;
        if (maximaFirst) {
            scaleMaxima(widget);
            scaleMinima(widget);
        } else {
            scaleMinima(widget);
            scaleMaxima(widget);
        }
    }
    // A nested layout is a child object of the layout it was added to, so this search finds the
    // rows inside the panels too.
    for (QLayout *layout : m_ui.stackedWidget_2->findChildren<QLayout *>()) {
        if (!named(layout))
            continue;
        const QMargins margins = layout->contentsMargins();
        layout->setContentsMargins(scaledWidth(margins.left()), scaledWidth(margins.top()),
                                   scaledWidth(margins.right()), scaledWidth(margins.bottom()));
        for (int i = 0; i < layout->count(); ++i) {
            // spacerItem() returns null for widgets and nested layouts, so only stretches and
            // fixed gaps, such as the 40 pixels between the judgement buttons, reach
            // scaleSpacer().
            if (QSpacerItem *spacer = layout->itemAt(i)->spacerItem())
                scaleSpacer(spacer);
        }
    }
    // The icon's size is not part of a widget's minimum or maximum, so the loop above does not
    // reach it. It is computed from the fixed base of 15 by 17 instead.
    m_ui.btnSoundClick->setIconSize(scaledSize(15, 17));
}
