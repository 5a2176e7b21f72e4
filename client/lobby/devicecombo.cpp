/*
 * Rebuilds a device box from a count and a lookup by index: names and ids are collected first,
 * then the box shows them, or one disabled placeholder when none is left.
 */
#include "devicecombo.h"

#include "util/screenscale.h"
#include "widgets/mycombobox.h"

namespace {
const char kNoDeviceStyle[] = "QComboBox{background:white;border:1px solid rgba(216,220,230,1);border-radius:2px;"
                              "font-family:\"Microsoft YaHei\";font-size:%1px;font-weight:400;line-height:14px;"
                              "color:rgba(255,83,83,1);padding-left:10px;}";
} // namespace

void fillDeviceCombo(MyComboBox *box, QStringList &ids, const QString &currentId, int count,
                     const std::function<void(int, QString &, QString &)> &byIndex, bool skipSoundflower,
                     const QString &kindLabel)
{
    QStringList names;
    ids.clear();
    for (int i = 0; i < count; ++i) {
        QString name;
        QString id;
        byIndex(i, name, id);
        // Left out of both lists, so a box row still finds its id; the lookup's own index can then
        // differ from the row.
        if (skipSoundflower && name.contains(QLatin1String("Soundflower")))
            continue;
        names << name;
        ids << id;
    }
    box->clear();
    // Tests the names, not count: a count of 1 whose only device was skipped ends here too.
    if (names.isEmpty()) {
        box->addItem(QStringLiteral("%1%2").arg(QStringLiteral("未检测到"), kindLabel));
        box->setStyleSheet(QString::fromLatin1(kNoDeviceStyle).arg(scaledMin(12)));
        box->setEnabled(false);
        return;
    }
    // Undoes what an earlier call without devices set on the same box.
    box->setStyleSheet(QString());
    box->setEnabled(true);
    box->addItems(names);
    const int current = ids.indexOf(currentId);
    if (current >= 0)
        box->setCurrentIndex(current);
}
