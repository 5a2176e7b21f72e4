/*
 * Holds Qt style sheet texts as inline constants, so all files that include them share one object
 * for each. The dialog text has no selector and therefore reaches child widgets too, which is why
 * the title, button and bar get sheets of their own. UpgradeDialog shows its button white during
 * the run and green once there is a result.
 */
#pragma once

#include <QString>

// Looks shared by the two small dialogs.
namespace ui::dialogstyles {

inline const QString kDialog
    = QStringLiteral("background-color:rgb(236, 236, 236); border:0; font: \"Microsoft YaHei UI\"");
inline const QString kTitle = QStringLiteral("font: 16px\"Microsoft YaHei UI\"; color:#333333;");
inline const QString kDescription = QStringLiteral("font: 14px \"Microsoft YaHei UI\"; color:#777777;");
inline const QString kGreenButton = QStringLiteral(
    "QPushButton{background:#56c8b4;font: 16px \"Microsoft YaHei UI\"; color:#ffffff;}QPushButton:hover{background:"
    "#51bda9;font: 16px \"Microsoft YaHei UI\"; color:#ffffff;}QPushButton:pressed{background:#4cb09e;font: 16px "
    "\"Microsoft YaHei UI\"; color:#ffffff;}");
inline const QString kWhiteButton = QStringLiteral(
    "QPushButton{background:#ffffff;font: 16px \"Microsoft YaHei UI\"; color:#999999;}QPushButton:hover{background:"
    "#ebe6e6;font: 16px \"Microsoft YaHei UI\"; color:#999999;}QPushButton:pressed{background:#dedada;font: 16px "
    "\"Microsoft YaHei UI\"; color:#999999;}");
// The 6px radius is half the 12px height UpgradeDialog gives its bar, so the ends are round.
inline const QString kProgressBar
    = QStringLiteral("QProgressBar {background:#979488; border-radius: 6px;}QProgressBar:chunk{background:#56c8b4;"
                     "border-radius: 6px;}");

} // namespace ui::dialogstyles
