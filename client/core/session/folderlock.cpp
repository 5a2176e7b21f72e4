#include "folderlock.h"

#include <QFile>
#include <QFileInfo>

#include <map>
#include <mutex>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The folders this process holds: the descriptor that holds each, and how
// many holders share it. A lock taken twice by one process would be refused
// to itself, so each folder is locked once.
struct HeldFolder
{
    int fd = -1;
    int holders = 0;
};

std::mutex &heldFoldersMutex()
{
    static auto *mutex = new std::mutex; // never destroyed: holders may go at exit
    return *mutex;
}

std::map<QString, HeldFolder> &heldFolders()
{
    static auto *folders = new std::map<QString, HeldFolder>;
    return *folders;
}

} // namespace

FolderLock::FolderLock(const QString &folder)
    : m_folder(QFileInfo(folder).absoluteFilePath())
{
    std::lock_guard<std::mutex> guard(heldFoldersMutex());
    auto held = heldFolders().find(m_folder);
    if (held != heldFolders().end()) {
        ++held->second.holders;
        m_held = true;
        return;
    }
    const int fd = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        m_error = QStringLiteral("cannot open %1: %2").arg(m_folder, QString::fromLocal8Bit(::strerror(errno)));
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_error = errno == EWOULDBLOCK
            ? QStringLiteral("%1 is in use by another run of the client").arg(m_folder)
            : QStringLiteral("cannot lock %1: %2").arg(m_folder, QString::fromLocal8Bit(::strerror(errno)));
        ::close(fd);
        return;
    }
    heldFolders().emplace(m_folder, HeldFolder {fd, 1});
    m_held = true;
}

FolderLock::~FolderLock()
{
    if (!m_held)
        return;
    std::lock_guard<std::mutex> guard(heldFoldersMutex());
    auto held = heldFolders().find(m_folder);
    if (held == heldFolders().end() || --held->second.holders > 0)
        return;
    ::close(held->second.fd);
    heldFolders().erase(held);
}
