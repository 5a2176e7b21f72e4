#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class MyComboBox;

// Fills a device box with one kind of device: the names go into the box and
// their ids into ids, index-parallel; names holding "Soundflower" (a virtual
// loop-back device) are skipped when asked. With no device the box shows the
// one red item "未检测到" + kindLabel and is disabled. The entry of currentId
// is selected when it is listed.
void fillDeviceCombo(MyComboBox *box, QStringList &ids, const QString &currentId, int count,
                     const std::function<void(int, QString &, QString &)> &byIndex, bool skipSoundflower,
                     const QString &kindLabel);
