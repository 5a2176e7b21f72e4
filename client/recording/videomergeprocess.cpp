#include "videomergeprocess.h"

VideoMergeProcess::VideoMergeProcess(QObject *parent, const QString &ffmpeg)
    : ProcessBase(parent)
    , m_ffmpeg(ffmpeg.isEmpty() ? QStringLiteral("ffmpeg") : ffmpeg)
{ }

QString VideoMergeProcess::program() const
{
    return m_ffmpeg;
}

void VideoMergeProcess::prepareProcess()
{
    // "-safe 0": the list names segments by relative paths that may hold
    // characters outside ffmpeg's safe set (quotes, spaces); the list is ours
    // and every entry is a "./" path inside the segment folder.
    setArguments({QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"), QStringLiteral("0"),
                  QStringLiteral("-i"), m_listFile, QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-y"),
                  m_outputFile});
    setProgram(program());
}
