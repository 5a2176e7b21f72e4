#include "logtext.h"

#include "log/tavrolog.h"

#include <QFile>
#include <QTest>

QString logTextWith(const QString &marker)
{
    QString text;
    for (int waited = 0; waited < 10000 && !text.contains(marker); waited += 20) {
        QTest::qWait(20);
        QFile file(TavroLog::instance()->currentFile());
        if (file.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(file.readAll());
    }
    return text;
}
