/*
 * Wraps one QProcess and turns its signals into the wrapper's own. startProcess lets
 * prepareProcess settle the command, ends a child that still runs, then launches the new one; from
 * there the slots log each notification and pass it on. Output from either stream goes through
 * emitOutput, so a listener cannot tell the two apart.
 */
#include "processbase.h"

#include <QDebug>

ProcessBase::ProcessBase(QObject *parent)
    : QObject(parent)
    , m_process(new QProcess(this))
{
    connect(m_process, &QProcess::started, this, &ProcessBase::onStarted);
    connect(m_process, &QProcess::readyRead, this, &ProcessBase::onReadyRead);
    connect(m_process, &QProcess::readyReadStandardError, this, &ProcessBase::onReadyReadStandardError);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ProcessBase::onReadyReadStandardOutput);
    // finished has two overloads in Qt 5, so the one with the exit status is picked by its
    // argument types.
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, &ProcessBase::onFinished);
    connect(m_process, &QProcess::stateChanged, this, &ProcessBase::onStateChanged);
    connect(m_process, &QProcess::errorOccurred, this, &ProcessBase::onErrorOccurred);
}

ProcessBase::~ProcessBase()
{
    // A child still running is ended here, quietly: its last notifications must
    // not reach owners of a wrapper that is going away.
    m_process->disconnect(this);
    // Inside the destructor this runs ProcessBase's own version, even when a subclass overrides
    // stopProcess.
    stopProcess();
}

void ProcessBase::stopProcess()
{
    if (m_process->state() != QProcess::NotRunning) {
        // close kills the child rather than asking it to exit, so the child gets no chance to save
        // its work.
        m_process->close();
    }
}

void ProcessBase::startProcess()
{
    // The command is prepared before the old child is ended and checked after: with an empty
    // program the old child still ends, but nothing starts.
    prepareProcess();
    stopProcess();
    if (m_program.isEmpty()) {
        return;
    }
    qDebug() << "startProcess" << m_program << m_arguments;
    m_process->start(m_program, m_arguments, QIODevice::ReadWrite);
}

void ProcessBase::setProgram(const QString &program)
{
    m_program = program;
}

void ProcessBase::setArguments(const QStringList &arguments)
{
    m_arguments = arguments;
}

QStringList ProcessBase::arguments() const
{
    return m_arguments;
}

QString ProcessBase::program() const
{
    return m_program;
}

void ProcessBase::prepareProcess() { }

void ProcessBase::emitOutput(const char *source, const QByteArray &bytes)
{
    // Decoding from the raw data stops at a first zero byte.
    const QString text = QString::fromUtf8(bytes.constData());
    qDebug().noquote() << source << ":" << text;
    emit sigReadyRead(text);
}

void ProcessBase::onStarted()
{
    qDebug() << "onStarted";
    emit sigStarted();
}

void ProcessBase::onReadyRead()
{
    // readAll reads the current channel, standard output by default, which
    // onReadyReadStandardOutput drains too; whichever slot runs first gets the bytes and the other
    // emits what is left.
    emitOutput("onReadyRead", m_process->readAll());
}

void ProcessBase::onReadyReadStandardError()
{
    emitOutput("onReadyReadStandardError", m_process->readAllStandardError());
}

void ProcessBase::onReadyReadStandardOutput()
{
    emitOutput("onReadyReadStandardOutput", m_process->readAllStandardOutput());
}

void ProcessBase::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug() << "onFinished"
             << ":" << exitCode << exitStatus;
    emit sigFinished(exitCode, exitStatus);
}

void ProcessBase::onStateChanged(QProcess::ProcessState state)
{
    qDebug() << "onStateChanged" << state;
    emit sigStateChanged(state);
}

void ProcessBase::onErrorOccurred(QProcess::ProcessError error)
{
    qDebug() << "onErrorOccurred"
             << ":" << error;
    emit sigErrorOccurred(error);
}
