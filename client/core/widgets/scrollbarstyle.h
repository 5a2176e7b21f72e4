#pragma once

class QWidget;

// The classroom's and the recording room's thin scroll bars: sets the shared
// style sheet on the widget. Leaves the widget as it is when the sheet cannot
// be read.
void applyScrollBarStyle(QWidget *widget);
