#include "settingsfile.h"

#include "storednames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

namespace {

bool fail(QString *error, const QString &reason)
{
    *error = reason;
    return false;
}

QMap<QString, QVariant> allValues(const QSettings &settings)
{
    QMap<QString, QVariant> values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

} // namespace

bool SettingsFile::save(const QString &path, const QByteArray &base, const Values &values, QString *error)
{
    // QSettings only writes the text, into a draft beside the file: its own
    // save renames a cut file over the old one when the disk fills at its
    // last flush, and says nothing.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(error, QStringLiteral("cannot make the folder %1").arg(folder));
    const QString name = QFileInfo(path).fileName();
    const QTemporaryDir drafts(QStringLiteral("%1/.%2-XXXXXX").arg(folder, name));
    if (!drafts.isValid())
        return fail(error, QStringLiteral("cannot write %1: %2").arg(path, drafts.errorString()));
    const QString draft = drafts.filePath(name);
    if (!saveWholeFile(draft, base, error))
        return false;
    QMap<QString, QVariant> meant;
    {
        QSettings settings(draft, QSettings::IniFormat);
        for (const auto &value : values)
            settings.setValue(value.first, value.second);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return fail(error, QStringLiteral("cannot write %1: its settings do not write").arg(path));
        meant = allValues(settings);
    }
    // Read back under another name: QSettings remembers what it wrote by name.
    const QString written = draft + QStringLiteral(".written");
    if (!QFile::rename(draft, written))
        return fail(error, QStringLiteral("cannot write %1: its draft cannot be renamed").arg(path));
    if (allValues(QSettings(written, QSettings::IniFormat)) != meant)
        return fail(error, QStringLiteral("cannot write %1: its settings did not reach the disk whole").arg(path));
    QByteArray bytes;
    return readWholeFile(written, &bytes, error) && saveWholeFile(path, bytes, error);
}
