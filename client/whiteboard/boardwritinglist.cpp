#include "boardwritinglist.h"

#include <QJsonArray>
#include <QJsonObject>

void BoardWritingList::forEachRecord(const QJsonDocument &data, const std::function<bool(const QString &record)> &visit)
{
    const QJsonObject pages = data.object();
    for (auto page = pages.begin(); page != pages.end(); ++page) {
        const QJsonArray shapes = page.value().toArray();
        for (const QJsonValue &element : shapes) {
            const QJsonObject shape = element.toObject();
            const QString record = shape.isEmpty() ? QString() : shape.begin().value().toString();
            if (!visit(record))
                return;
        }
    }
}
