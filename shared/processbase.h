#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs one outside program as a child process and re-emits the child's
// notifications as its own signals, logging each. A subclass names its program
// (program) and builds the arguments in prepareProcess; the owner calls
// startProcess and listens. One child at a time: a new start ends the previous
// child first. The child inherits the working folder and the environment.
class ProcessBase : public QObject
{
    Q_OBJECT
public:
    explicit ProcessBase(QObject *parent = nullptr);
    ~ProcessBase() override;

    virtual void stopProcess();
    // Nothing starts when the program is empty. Failure to start arrives as
    // sigErrorOccurred(FailedToStart).
    virtual void startProcess();
    virtual void setProgram(const QString &program);
    virtual void setArguments(const QStringList &arguments);
    virtual QStringList arguments() const;
    virtual QString program() const;
    // Runs first in startProcess; a subclass sets its program and arguments here.
    virtual void prepareProcess();

signals:
    // Text from standard output or standard error, up to a first zero byte; may be
    // empty when another notification has already taken the bytes.
    void sigReadyRead(const QString &data);
    void sigFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void sigStarted();
    void sigStateChanged(QProcess::ProcessState state);
    void sigErrorOccurred(QProcess::ProcessError error);

protected slots:
    void onStarted();
    void onReadyRead();
    void onReadyReadStandardError();
    void onReadyReadStandardOutput();
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onStateChanged(QProcess::ProcessState state);
    void onErrorOccurred(QProcess::ProcessError error);

private:
    void emitOutput(const char *source, const QByteArray &bytes);

    QProcess *m_process;
    QString m_program;
    QStringList m_arguments;
};
