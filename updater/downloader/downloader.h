#pragma once

#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <memory>

class QNetworkReply;

namespace downloader {

// Fetches one URL into one file with HTTP GET and tells its owner how it
// ended. 302 answers are followed (at most maxRedirects in a row); only https
// is fetched unless plain http is allowed; a transfer that stays silent for
// the inactivity time-out, that cannot be written to the file, whose body is
// shorter than announced or longer than the class allows fails, and a failed
// transfer leaves no file.
class Downloader : public QObject
{
    Q_OBJECT
public:
    // How the owner hears of the transfer; mixed into the runners, which
    // hand themselves in as a weak reference.
    class Delegate
    {
    public:
        virtual void onDownloadProgress(qint64 received, qint64 total);
        virtual void onDownloadComplete(bool success) = 0;
        virtual void onDownloadCancelled();

    protected:
        ~Delegate() = default;
    };

    struct Options
    {
        bool allowPlainHttp = false;
        int inactivityTimeoutMs = 60000;
        int maxRedirects = 10;
    };

    enum Type { UpdateInfo = 0, Package = 1 };
    // A new downloader of that type, owned by the caller; null for any other.
    static Downloader *create(int type);

    ~Downloader() override;

    virtual bool initialize(std::weak_ptr<Delegate> delegate, const QUrl &url, const QString &path) = 0;
    virtual bool run() = 0;
    virtual bool cancel() = 0;
    // The network error of the last finished transfer (0: none).
    virtual int error() const = 0;

    void setOptions(const Options &options) { m_options = options; }
    const Options &options() const { return m_options; }

protected:
    // The words that name the class in its log lines.
    explicit Downloader(const QString &logName);

    bool acceptsUrl(const QUrl &url) const;
    // Keeps what initialize is given and checks it: a valid URL the options
    // allow, and a path. logLine is the class's own first line.
    bool takeTransfer(std::weak_ptr<Delegate> delegate, const QUrl &url, const QString &path, const QString &logLine);
    bool openFile(const QString &path);
    void startRequest(const QUrl &url);
    void closeFile();
    // A body past this many bytes ends the transfer as failed; -1: no bound.
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    // The end of a transfer that is not followed further; by class.
    virtual void finish(bool success) = 0;
    virtual void progress(qint64 received, qint64 total);

    QString m_logName;
    std::weak_ptr<Delegate> m_delegate;
    QUrl m_url;
    QString m_path;
    QNetworkAccessManager m_manager;
    QNetworkReply *m_reply = nullptr;
    std::unique_ptr<QFile> m_file;
    int m_error = 0;

private:
    void onReadyRead();
    void onFinished();
    void onInactive();
    void fail(const QString &why);
    // Writes all of it; false, with the file's error, once a write fails.
    bool writeToFile(const char *data, qint64 size);
    // Past the bound: the transfer is aborted and ends as failed.
    bool isTooLarge(qint64 bytes);

    Options m_options;
    QByteArray m_buffer;
    QTimer m_inactivity;
    int m_redirects = 0;
    qint64 m_maxBodyBytes = -1;
    qint64 m_bodyBytes = 0;
    bool m_writeFailed = false;
    bool m_timedOut = false;
    bool m_tooLarge = false;
};

} // namespace downloader
