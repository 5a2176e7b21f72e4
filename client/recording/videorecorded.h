#pragma once

#include <QMetaType>

// The outcome of merging a recording's segments into one video.
namespace VideoRecorded {

enum errorstatus {
    NoVideoFiles = 1, // the segment folder holds no segment
    RenameFailed = 2, // a segment could not be renamed
    FolderMissing = 3, // the segment folder does not exist
    MergeSucceeded = 4,
    MergeFailed = 5, // ffmpeg ended with an error, or could not be started
    MergeCrashed = 6,
};

} // namespace VideoRecorded

Q_DECLARE_METATYPE(VideoRecorded::errorstatus)
