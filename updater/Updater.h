#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QTemporaryDir;
class UpdaterWindow;

// What the command line of the updater says, once checked.
struct UpdaterArguments
{
    QUrl packageUrl;          // HTTPS (plain HTTP only to a loopback address)
    QString editorFolder;     // an existing folder
    QString editorExecutable; // the editor's executable, a regular file inside editorFolder
    QByteArray expectedSha256; // the package's SHA-256 (32 bytes) when the editor passed one; else empty
    qint64 waitPid = 0;        // the editor's process, to wait for before replacing; 0: none given
};

// TorvaneUpdater: installs a new editor executable. Command line:
//   TorvaneUpdater packageUrl editorFolder editorExecutablePath [--wait-pid <id>] [sha256]
// It downloads the package (the new executable itself) and its detached
// signature (the package's address with ".minisig" added to its path), both
// only over HTTPS, and verifies them: a complete download of plausible size,
// a valid minisign signature by the release key built into the program
// (publicKey), and the SHA-256 digest when one is given. Nothing of the
// installed editor is touched before that. It keeps the package in a new
// private folder of its own, waits for the editor's process to end when its
// id is given (two minutes at most), keeps a backup of the installed executable (its path + ".bak"),
// puts the verified bytes in place by one rename over the executable (so the
// path always holds the old editor or the new one), restores the original
// when the result is not the package, and starts the editor again. Each step
// shows in an UpdaterWindow; every failure ends in one message box and exit
// code 1.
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
    // Each download ends after an hour in all: the largest package allowed
    // still arrives within it at about 150 KB/s.
    static constexpr int DefaultDownloadDeadlineMs = 60 * 60 * 1000;
    // How long the editor gets to quit (its prompts about unsaved work
    // included) before the updater gives up without touching it.
    static constexpr int DefaultEditorWaitMs = 2 * 60 * 1000;
    static constexpr int ReplacePauseMs = 1500;
    static constexpr int RestartPauseMs = 600;
    // How often the editor's process is looked at while the updater waits for it to end.
    static constexpr int WaitPollMs = 100;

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
    // Writes a whole file through QSaveFile (a new file beside it, renamed
    // over it) and gives it the permissions (none: left as made).
    std::function<bool(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions,
                       QString* error)>
        writer;
    // Whether the process with this id is still running.
    std::function<bool(qint64 pid)> processRunning;
    // Told of every status text and progress value the window shows (may be empty).
    std::function<void(const QString& status, int progress)> observer;

    qint64 minimumPackageSize = DefaultMinimumPackageSize;
    qint64 maximumPackageSize = DefaultMaximumPackageSize;
    int transferTimeoutMs = DefaultTransferTimeoutMs;
    int downloadDeadlineMs = DefaultDownloadDeadlineMs;
    int editorWaitMs = DefaultEditorWaitMs;
    // The release public key whose signatures are accepted: the base64 line
    // of a minisign public key file. Empty: every package is refused.
    QByteArray publicKey;
    // Where the run makes its own new folder ("TorvaneUpdate-" and a random
    // part) for the package: the temporary folder by default.
    QString temporaryRoot;

    // The whole update for the program's arguments (program name first);
    // returns the exit code: 0 once the new executable is installed, 1 on failure.
    int run(const QStringList& arguments);

    // "Torvane.exe" on Windows, "Torvane" elsewhere.
    static QString editorExecutableName();
    // The file-name part of the URL's decoded path; "Torvane-update.bin" when
    // that is empty or could name something other than one file in the folder.
    static QString packageFileName(const QUrl& url);
    // The address of the package's signature: ".minisig" added to the path
    // (to "/" for an address without one).
    static QUrl signatureUrl(const QUrl& packageUrl);
    static QString backupPath(const QString& editorExecutable);
    // The bar's value during the download: 5 + received * 60 / total in 64-bit
    // integers, within 5..65; `current` when the total is unknown.
    static int downloadProgressValue(qint64 bytesReceived, qint64 bytesTotal, int current);
    // Checks the command line; on refusal fills `refusal` with the box to show.
    static bool parseArguments(const QStringList& arguments, UpdaterArguments* parsed, Message* refusal);
    // Whether a process with this id runs on this system (one that has ended
    // but was not yet collected by its parent counts as ended).
    static bool isProcessRunning(qint64 pid);

    // Downloads the package at the URL into `data` (at most maximumPackageSize
    // bytes, HTTPS only, redirects only to secure addresses, the whole
    // announced length, within transferTimeoutMs without data and
    // downloadDeadlineMs in all), moving the bar. False with an Italian reason
    // in `error`.
    bool download(const QUrl& url, QByteArray* data, QString* error);
    // Downloads a signature file the same way (at most MinisignVerifier::MaximumSignatureSize bytes).
    bool downloadSignature(const QUrl& url, QByteArray* data, QString* error);
    // Why the package must not be installed; empty when it passes.
    QString verifyPackage(const QByteArray& data, const QByteArray& expectedSha256,
                          const QByteArray& signature) const;

    // The default writer: QSaveFile with checked write and commit; the
    // permissions are given to the new file before it takes the path.
    static bool writeFileSafely(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions,
                                QString* error);
    // Reads a whole file of at most maxBytes.
    static bool readWholeFile(const QString& path, qint64 maxBytes, QByteArray* data, QString* error);

    UpdaterWindow* window() const { return m_window.get(); }
    // The folder this run made for the package; empty before it exists. It
    // is removed with the updater.
    QString packageFolder() const;

private:
    bool fetch(const QUrl& url, qint64 maximumBytes, bool showProgress, const QString& tooLargeText, QByteArray* data,
               QString* error);
    void show(const QString& status, int progress);
    void setProgress(int progress);
    int fail(const QString& title, const QString& text, QMessageBox::Icon icon = QMessageBox::Critical);
    // The editor's executable could not be replaced: it may still run.
    int failStillRunning();
    int failVerification(const QString& reason);
    int restoreOriginal(const QString& executable, const QByteArray& original, QFileDevice::Permissions permissions,
                        const QString& backup);

    std::unique_ptr<UpdaterWindow> m_window;
    std::unique_ptr<QTemporaryDir> m_packageFolder;
    QString m_status;
    int m_progress = 0;
};
