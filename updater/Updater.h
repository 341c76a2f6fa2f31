#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class UpdaterWindow;

// What the command line of the updater says, once checked.
struct UpdaterArguments
{
    QUrl packageUrl;          // HTTPS (plain HTTP only to a loopback address)
    QString editorFolder;     // an existing folder
    QString editorExecutable; // the editor's executable, a file inside editorFolder
    QByteArray expectedSha256; // the package's SHA-256 (32 bytes) when the editor passed one; else empty
};

// TorvaneUpdater: installs a new editor executable. Command line:
//   TorvaneUpdater packageUrl editorFolder editorExecutablePath [sha256]
// It downloads the package (the new executable itself), verifies it (HTTPS
// only, a complete download of plausible size, and its SHA-256 digest when the
// fourth argument gives one), keeps a backup of the installed executable
// (its path + ".bak"), writes the verified bytes over the executable, restores
// the original when that fails, and starts the editor again. Each step shows
// in an UpdaterWindow; every failure ends in one message box and exit code 1.
//
// Everything that touches the world outside the download goes through the
// replaceable functions below, so each step can be tested without replacing
// a real program, starting one or showing a box.
class Updater
{
public:
    struct Message
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
    };

    static constexpr qint64 DefaultMinimumPackageSize = 16 * 1024;
    static constexpr qint64 DefaultMaximumPackageSize = 512LL * 1024 * 1024;
    static constexpr int DefaultTransferTimeoutMs = 60000;
    static constexpr int ReplacePauseMs = 1500;
    static constexpr int RestartPauseMs = 600;

    Updater();
    virtual ~Updater();

    // Starts `program` detached, without arguments, in `workingDirectory`.
    std::function<bool(const QString& program, const QString& workingDirectory)> launcher;
    // Blocks the only thread for the given milliseconds.
    std::function<void(int msecs)> sleeper;
    // Shows a message box without parent, one Ok button, no default button.
    std::function<void(const Message& message)> messenger;
    // Removes a file; false when it exists and cannot be removed.
    std::function<bool(const QString& path)> remover;
    // Writes a whole file through QSaveFile and gives it the permissions (none: left as made).
    std::function<bool(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions,
                       QString* error)>
        writer;
    // Told of every status text and progress value the window shows (may be empty).
    std::function<void(const QString& status, int progress)> observer;

    qint64 minimumPackageSize = DefaultMinimumPackageSize;
    qint64 maximumPackageSize = DefaultMaximumPackageSize;
    int transferTimeoutMs = DefaultTransferTimeoutMs;
    // Where the package is saved: the temporary folder + "/TorvaneUpdate".
    QString downloadDirectory;

    // The whole update for the program's arguments (program name first);
    // returns the exit code: 0 once the new executable is installed, 1 on failure.
    int run(const QStringList& arguments);

    // "Torvane.exe" on Windows, "Torvane" elsewhere.
    static QString editorExecutableName();
    static QString defaultDownloadDirectory();
    // The file-name part of the URL's decoded path; "Torvane-update.bin" when
    // that is empty or could name something other than one file in the folder.
    static QString packageFileName(const QUrl& url);
    static QString backupPath(const QString& editorExecutable);
    // The bar's value during the download: 5 + received * 60 / total in 64-bit
    // integers, within 5..65; `current` when the total is unknown.
    static int downloadProgressValue(qint64 bytesReceived, qint64 bytesTotal, int current);
    // Checks the command line; on refusal fills `refusal` with the box to show.
    static bool parseArguments(const QStringList& arguments, UpdaterArguments* parsed, Message* refusal);
    // 64 hexadecimal digits (either case) -> 32 bytes; false otherwise.
    static bool parseSha256(const QString& text, QByteArray* digest);

    // Downloads the URL into `data` (at most maximumPackageSize bytes, HTTPS
    // only, redirects only to secure addresses, the whole announced length).
    // False with an Italian reason in `error`.
    bool download(const QUrl& url, QByteArray* data, QString* error);
    // Why the package must not be installed; empty when it passes.
    QString verifyPackage(const QByteArray& data, const QByteArray& expectedSha256) const;

    // The default writer: QSaveFile with checked write and commit, then the permissions.
    static bool writeFileSafely(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions,
                                QString* error);
    // Reads a whole file of at most maxBytes.
    static bool readWholeFile(const QString& path, qint64 maxBytes, QByteArray* data, QString* error);

    UpdaterWindow* window() const { return m_window.get(); }

private:
    void show(const QString& status, int progress);
    void setProgress(int progress);
    int fail(const QString& title, const QString& text, QMessageBox::Icon icon = QMessageBox::Critical);

    std::unique_ptr<UpdaterWindow> m_window;
    QString m_status;
    int m_progress = 0;
};
