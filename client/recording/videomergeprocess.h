#pragma once

#include "processbase.h"

// ffmpeg joining the segments of a concat list into one file by stream copy,
// overwriting the output.
class VideoMergeProcess : public ProcessBase
{
    Q_OBJECT
public:
    // An empty ffmpeg program is looked up on the search path.
    explicit VideoMergeProcess(QObject *parent = nullptr, const QString &ffmpeg = QString());

    QString program() const override;
    void prepareProcess() override;

    void setListFile(const QString &listFile) { m_listFile = listFile; }
    void setOutputFile(const QString &outputFile) { m_outputFile = outputFile; }

private:
    const QString m_ffmpeg;
    QString m_listFile;
    QString m_outputFile;
};
