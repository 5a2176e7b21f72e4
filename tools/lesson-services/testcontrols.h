#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class LessonServices;
class QSocketNotifier;

// Faults a test process arms in the running lesson-services program, one
// line each on the program's standard input (only with --test-controls; a
// lesson started by hand reads nothing there). Each line is answered with
// one line on standard output: "test-control ok" or "test-control refused:
// REASON". The lines:
//
//   drop-signalling-link-after-sends ACCOUNT COUNT [TEXT]
//       the account's next COUNT sends (with TEXT, only those whose text
//       holds it, the rest of the line after one space) are handed on
//       unanswered, and its signalling link is dropped right after the last.
//   delay-board-fetch ACCOUNT MS
//       the account's next board fetch ("blackboard/get" with the account
//       in its "userId" header) is answered MS ms (1 to 600000) late, with
//       the board as it was when the fetch came ("/state" lists it under
//       lateBoardFetches once the board is read).
//   refuse-board-saves ACCOUNT [SHAPE_ID]
//       every board save ("blackboard/add") of the account that names the
//       shape is refused for the rest of the run, with the answer of a store
//       that cannot keep it (code 102); without SHAPE_ID, the shape of the
//       account's next save ("/state" lists each refusal under
//       refusedBoardSaves).
//   keep-board-saves ACCOUNT
//       the account's board saves are kept again: what refuse-board-saves
//       armed for it ends.
class TestControls : public QObject
{
    Q_OBJECT
public:
    // A longer line is refused whole.
    static constexpr int kMaxLineBytes = 4096;
    static constexpr int kMaxBoardFetchDelayMs = 600000;
    static inline const QString kAccepted = QStringLiteral("test-control ok");

    explicit TestControls(LessonServices *services, QObject *parent = nullptr);

    // Reads lines from the descriptor from now on until it ends, answering
    // each on standard output.
    void readFrom(int fd);
    // Carries out one line (without its line end); the answer line.
    QString apply(const QString &line);

private:
    void readAvailable();

    LessonServices *m_services;
    QSocketNotifier *m_notifier = nullptr;
    int m_fd = -1;
    QByteArray m_buffer;
    bool m_skippingLongLine = false;
};
