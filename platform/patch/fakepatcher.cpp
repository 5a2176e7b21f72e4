// A patcher for tests, scripted by ORBI_FAKE_PATCHER_<package file name, every
// character other than a letter or digit as "_"> or else ORBI_FAKE_PATCHER: a
// list of steps run in order, separated by ";":
//   record=<file>       appends its arguments, one per line, to the file
//   pid=<file>          writes its process id to the file
//   delay=<ms>          waits
//   write=<name>:<text> writes a file into the out folder (partial output)
//   copy=<folder>       copies a folder's files into the out folder
//   signal=<n>          ends itself with that signal
//   exit=<n>            ends with that status (0 when no step says otherwise)
// The arguments are those of hpatchz: [-C-diff] [-f] <old> <package> <out>.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    QStringList paths;
    for (const QString &argument : arguments) {
        if (!argument.startsWith(QLatin1Char('-')))
            paths.append(argument);
    }
    const QString out = paths.value(2);
    QString ownName = QFileInfo(paths.value(1)).fileName();
    for (QChar &c : ownName) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80))
            c = QLatin1Char('_');
    }
    const QByteArray ownScript = "ORBI_FAKE_PATCHER_" + ownName.toLatin1();
    const QString script = qEnvironmentVariableIsSet(ownScript.constData())
        ? qEnvironmentVariable(ownScript.constData())
        : qEnvironmentVariable("ORBI_FAKE_PATCHER");
    const QStringList steps = script.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &step : steps) {
        const QString name = step.section(QLatin1Char('='), 0, 0);
        const QString value = step.section(QLatin1Char('='), 1);
        if (name == QLatin1String("record")) {
            QFile file(value);
            if (file.open(QIODevice::Append))
                file.write((arguments.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        } else if (name == QLatin1String("pid")) {
            QFile file(value);
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray::number(QCoreApplication::applicationPid()));
        } else if (name == QLatin1String("delay")) {
            QThread::msleep(value.toULong());
        } else if (name == QLatin1String("write")) {
            QDir().mkpath(out);
            QFile file(out + QLatin1Char('/') + value.section(QLatin1Char(':'), 0, 0));
            if (file.open(QIODevice::WriteOnly))
                file.write(value.section(QLatin1Char(':'), 1).toUtf8());
        } else if (name == QLatin1String("copy")) {
            QDirIterator it(value, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString source = it.next();
                const QString target = out + QLatin1Char('/') + QDir(value).relativeFilePath(source);
                QDir().mkpath(QFileInfo(target).path());
                QFile::copy(source, target);
            }
        } else if (name == QLatin1String("signal")) {
            std::raise(value.toInt());
        } else if (name == QLatin1String("exit")) {
            return value.toInt();
        }
    }
    return 0;
}
