#include "projects/ProjectStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace {

QString& rootOverride()
{
    static QString root;
    return root;
}

// The characters that cannot stand in a folder name on Windows, slash and
// backslash among them.
bool isForbiddenInName(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x20 || u == 0x7F)
        return true;
    return QStringLiteral("\\/:*?\"<>|").contains(c);
}

bool isReservedDeviceName(const QString& base)
{
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    const QString upper = base.toUpper();
    if (fixed.contains(upper))
        return true;
    if (upper.size() == 4 && (upper.startsWith(QLatin1String("COM")) || upper.startsWith(QLatin1String("LPT")))) {
        const QChar last = upper.at(3);
        return (last >= QLatin1Char('0') && last <= QLatin1Char('9')) || last == QChar(0x00B9) ||
            last == QChar(0x00B2) || last == QChar(0x00B3);
    }
    return false;
}

// True when `folder` may receive the first save of a new document: nothing
// there, or an empty folder. A project already there stays its own.
bool folderTakesProject(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!info.isDir() || info.isSymLink())
        return false;
    // A lock alone is no project: one left by an editor that ended before it
    // wrote anything, or one an editor taking the folder holds just now (the
    // save that takes it looks again once it holds the lock).
    return ProjectLock::holdsNothingElse(folder);
}

enum class WholeRead { Ok, Missing, Unreadable, TooBig };

// Reads a whole file of at most `maxSize` bytes. The file's size is asked
// once and checked before anything is allocated; then exactly that many bytes
// are read. A file that turns out shorter or longer than its size told (one
// changing meanwhile) is not taken half.
WholeRead readWholeFile(const QString& path, qint64 maxSize, QByteArray* data)
{
    data->clear();
    QFile file(path);
    // Unbuffered: the bytes go straight into the result, with no read-ahead
    // buffer for each file of a listing.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QFileInfo::exists(path) ? WholeRead::Unreadable : WholeRead::Missing;
    const qint64 size = file.size();
    if (size < 0)
        return WholeRead::Unreadable;
    if (size > maxSize)
        return WholeRead::TooBig;
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.read(bytes.data() + done, size - done);
        if (n <= 0)
            return WholeRead::Unreadable;
        done += n;
    }
    if (!file.atEnd())
        return WholeRead::Unreadable;
    *data = std::move(bytes);
    return WholeRead::Ok;
}

// The digest of the file at `path` (`algorithm`), read piece by piece; empty
// when it is no file or cannot be read whole.
QByteArray fileDigest(const QString& path, QCryptographicHash::Algorithm algorithm)
{
    if (!QFileInfo(path).isFile())
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(algorithm);
    if (!hash.addData(&file) || !file.atEnd())
        return QByteArray();
    return hash.result();
}

// What tells a version's saves apart: BLAKE2b, three times as fast as
// SHA-256 here, so that a save of a large image waits little for it.
constexpr QCryptographicHash::Algorithm ContentHash = QCryptographicHash::Blake2b_256;

// One digest over a version's image digest and its map pack's (empty: none).
QByteArray contentDigest(const QByteArray& imageDigest, const QByteArray& mapPackDigest)
{
    QCryptographicHash hash(ContentHash);
    hash.addData(imageDigest);
    hash.addData(mapPackDigest.isEmpty() ? QByteArrayLiteral("-") : mapPackDigest);
    return hash.result();
}

// The parts of a save's work folder (see replaceFolder).
const QString WorkPrefix = QStringLiteral(".salvataggio-");
const QString NewContents = QStringLiteral("nuova");
const QString OldContents = QStringLiteral("precedente");
const QString SwapRecord = QStringLiteral("destinazione.json");

bool isThere(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The folder a swap record names: `relative` inside `workFolder`, without
// "." or ".." steps, not inside a work folder, and with a parent that is
// really inside `workFolder` (no link leading elsewhere). Empty otherwise.
QString swapTarget(const QString& workFolder, const QString& relative)
{
    if (relative.isEmpty() || QDir::isAbsolutePath(relative))
        return QString();
#ifdef Q_OS_WIN
    // A separator or a drive there, never part of a name.
    if (relative.contains(QLatin1Char('\\')) || relative.contains(QLatin1Char(':')))
        return QString();
#endif
    const QStringList steps = relative.split(QLatin1Char('/'));
    for (const QString& step : steps) {
        if (step.isEmpty() || step == QLatin1String(".") || step == QLatin1String("..") ||
            step.startsWith(WorkPrefix))
            return QString();
    }
    const QString target = workFolder + QLatin1Char('/') + relative;
    const QString parent = QFileInfo(QFileInfo(target).absolutePath()).canonicalFilePath();
    const QString base = QFileInfo(workFolder).canonicalFilePath();
    if (parent.isEmpty() || base.isEmpty() || (parent != base && !parent.startsWith(base + QLatin1Char('/'))))
        return QString();
    return target;
}

// What an earlier form of the swap left when the program ended part-way, in
// the project folder: a ".salvataggio-*" folder holding the new files of a
// version itself, and a ".sostituita-*" folder holding its old files in
// "precedente".
const QString EarlierAsidePrefix = QStringLiteral(".sostituita-");
const QString EarlierAside = QStringLiteral("precedente");

// The version folder a copy of a version's files belongs to: the one of the
// name in its record. Empty when the copy holds no image or no name.
QString earlierCopyTarget(const QString& projectFolder, const QString& copy)
{
    if (!QFileInfo(copy + QStringLiteral("/firmware.bin")).isFile())
        return QString();
    QJsonObject record;
    if (ProjectStore::readRecord(copy + QStringLiteral("/version.json"), &record) != ProjectStore::ReadResult::Ok)
        return QString();
    const QString name = ProjectStore::stringMember(record, QStringLiteral("name"));
    if (name.isEmpty() || ProjectStore::isReservedVersionName(name))
        return QString();
    return ProjectStore::versionFolder(projectFolder, name);
}

enum class Swap {
    Replaced,        // the new contents are in place; the work folder may go
    ReplacedPartly,  // the new contents are in place, but some old entries are still in the work folder
    Kept,            // the old contents (or nothing, for a new folder) are in place; the work folder may go
    NotYet,          // a rename failed with both copies where they were: the work folder stays for later
    Stuck            // neither could be put in place: the work folder stays
};

std::function<void(ProjectStore::SaveStep)>& stepHook()
{
    static std::function<void(ProjectStore::SaveStep)> hook;
    return hook;
}

// Moves every entry of `from` that `to` does not have into `to`.
bool carryOver(const QString& from, const QString& to)
{
    const QStringList names =
        QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    bool all = true;
    for (const QString& name : names) {
        const QString target = to + QLatin1Char('/') + name;
        if (!isThere(target) && !QDir().rename(from + QLatin1Char('/') + name, target))
            all = false;
    }
    return all;
}

// Brings a swap whose record is written to its end, from whatever step it
// reached: the old contents step aside, the new ones take the place of
// `target`, and the entries only the old ones had follow them. Each step is
// done only when it is still to do, so a swap that ended anywhere ends here.
// A rename that fails is never taken for a copy in place: where each copy
// is, is looked at again. `live`: the save itself, whose steps are told.
Swap settleSwap(const QString& work, const QString& target, bool live)
{
    const QString fresh = work + QLatin1Char('/') + NewContents;
    const QString previous = work + QLatin1Char('/') + OldContents;
    const auto reached = [live](ProjectStore::SaveStep step) {
        if (live)
            ProjectStore::reachStep(step);
    };
    if (isThere(fresh)) {
        if (isThere(target)) {
            if (isThere(previous))
                return Swap::Stuck; // something took the folder's place after the old contents left it
            if (!QDir().rename(target, previous))
                return isThere(target) && !isThere(previous) ? Swap::NotYet : Swap::Stuck;
            reached(ProjectStore::SaveStep::OldAside);
        }
        if (!QDir().rename(fresh, target)) {
            if (isThere(target) || !isThere(fresh))
                return Swap::Stuck; // the name was taken meanwhile, or the new contents are not where they were
            if (!isThere(previous))
                return Swap::NotYet; // nothing was there: a new folder
            return QDir().rename(previous, target) ? Swap::NotYet : Swap::Stuck;
        }
        reached(ProjectStore::SaveStep::NewInPlace);
    }
    if (!isThere(previous))
        return isThere(target) ? Swap::Replaced : Swap::Kept;
    if (!isThere(target))
        return QDir().rename(previous, target) ? Swap::Kept : Swap::Stuck; // the whole old copy goes back
    const bool all = carryOver(previous, target);
    reached(ProjectStore::SaveStep::CarriedOver);
    return all ? Swap::Replaced : Swap::ReplacedPartly;
}

// Removes a work folder whose folder is whole: the old and new contents
// first, its record last, so that a work folder the program left part-way
// through its removal still tells what it was for. False when something
// stays, the record with it.
bool dropWorkFolder(const QString& work, bool live)
{
    const QString previous = work + QLatin1Char('/') + OldContents;
    if (isThere(previous) && !ProjectStore::removeFolder(previous))
        return false;
    if (live)
        ProjectStore::reachStep(ProjectStore::SaveStep::OldDropped);
    const QString fresh = work + QLatin1Char('/') + NewContents;
    if (isThere(fresh) && !ProjectStore::removeFolder(fresh))
        return false;
    const QString record = work + QLatin1Char('/') + SwapRecord;
    if (isThere(record) && !QFile::remove(record))
        return false;
    if (!ProjectStore::removeFolder(work))
        return false;
    if (live)
        ProjectStore::reachStep(ProjectStore::SaveStep::Done);
    return true;
}

// True when the file at `path` holds exactly `bytes`: read once, piece by
// piece, and compared with them.
bool fileHolds(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || file.size() != bytes.size())
        return false;
    constexpr qint64 pieceSize = 1024 * 1024;
    QByteArray piece(qsizetype(std::min<qint64>(pieceSize, bytes.size())), Qt::Uninitialized);
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.read(piece.data(), std::min<qint64>(pieceSize, bytes.size() - done));
        if (n <= 0 || std::memcmp(piece.constData(), bytes.constData() + done, size_t(n)) != 0)
            return false;
        done += n;
    }
    char beyond = 0;
    return file.read(&beyond, 1) == 0; // and nothing more
}

// True when `folder` holds every file of `written` with those bytes.
bool holdsWritten(const QString& folder, const ProjectStore::WrittenFiles& written)
{
    return std::all_of(written.keyValueBegin(), written.keyValueEnd(), [&folder](const auto& entry) {
        return fileHolds(folder + QLatin1Char('/') + entry.first, entry.second);
    });
}

// The name of a version: its record's "name", or its folder's name.
QString nameOfVersion(const QJsonObject& record, const QString& folderName)
{
    const QString name = ProjectStore::stringMember(record, QStringLiteral("name"));
    return name.isEmpty() ? folderName : name;
}

// The version kept in `versionFolder` as its record tells it: its folder,
// name and saved time, without its content.
ProjectVersion versionRecordAt(const QString& versionFolder)
{
    ProjectVersion version;
    version.folder = versionFolder;
    QJsonObject record;
    ProjectStore::readRecord(versionFolder + QStringLiteral("/version.json"), &record); // a damaged record reads empty
    version.name = nameOfVersion(record, QFileInfo(versionFolder).fileName());
    version.savedAt = ProjectStore::stringMember(record, QStringLiteral("savedAt"));
    return version;
}

// The threads that read the versions of a listing, apart from Qt's global
// pool, which also paints.
QThreadPool& listingPool()
{
    static QThreadPool pool;
    return pool;
}

} // namespace

QString ProjectStore::projectsRoot()
{
    if (!rootOverride().isEmpty())
        return rootOverride();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Projects");
}

void ProjectStore::setProjectsRoot(const QString& root)
{
    rootOverride() = root;
}

QString ProjectStore::safeFolderName(const QString& name)
{
    QString result;
    result.reserve(name.size());
    for (const QChar c : name)
        result.append(isForbiddenInName(c) ? QLatin1Char('_') : c);

    // Trailing dots and blanks: Windows drops them (so "a." and "a" would be
    // one folder), and a name of dots alone would be the folder itself or its parent.
    for (qsizetype i = result.size() - 1; i >= 0; --i) {
        if (result.at(i) != QLatin1Char('.') && result.at(i) != QLatin1Char(' '))
            break;
        result[i] = QLatin1Char('_');
    }

    // Leading dots hide the folder from listings and file dialogs.
    for (qsizetype i = 0; i < result.size() && result.at(i) == QLatin1Char('.'); ++i)
        result[i] = QLatin1Char('_');

    // Device names of Windows are no folders, whatever extension follows them.
    const qsizetype dot = result.indexOf(QLatin1Char('.'));
    QString base = dot < 0 ? result : result.left(dot);
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    if (!base.isEmpty() && isReservedDeviceName(base))
        result.insert(base.size(), QLatin1Char('_'));
    return result;
}

QString ProjectStore::projectFolderName(const QString& fileName)
{
    QString name = fileName.isEmpty() ? QStringLiteral("Project") : fileName;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    name = safeFolderName(name);
    return name.isEmpty() ? QStringLiteral("Project") : name;
}

QString ProjectStore::newProjectFolder(const QString& root, const QString& fileName)
{
    const QString name = projectFolderName(fileName);
    const QDir rootDir(root);
    const QString first = rootDir.filePath(name);
    if (folderTakesProject(first))
        return first;
    for (int n = 2; n < 1000; ++n) {
        const QString candidate = rootDir.filePath(QStringLiteral("%1 (%2)").arg(name).arg(n));
        if (folderTakesProject(candidate))
            return candidate;
    }
    return QString();
}

QString ProjectStore::versionFolder(const QString& projectFolder, const QString& versionName)
{
    return projectFolder + QStringLiteral("/Versioni/") + safeFolderName(versionName);
}

bool ProjectStore::isReservedVersionName(const QString& name)
{
    return name == QLatin1String("Originale");
}

QString ProjectStore::reservedVersionNameMessage()
{
    return QStringLiteral("Il nome \"Originale\" è riservato all'originale del progetto.\n\n"
                          "Scegli un altro nome per la versione.");
}

QString ProjectStore::sha256Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QString ProjectStore::timeStamp(const QDateTime& when)
{
    return when.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QJsonObject ProjectStore::projectRecord(const ProjectInfo& info, const QByteArray& originalData,
                                        const QString& savedAt)
{
    QJsonObject record;
    record.insert(QStringLiteral("calibration"), info.calibration);
    record.insert(QStringLiteral("customer"), info.customer);
    record.insert(QStringLiteral("ecu"), info.ecu);
    record.insert(QStringLiteral("ecuNumber"), info.ecuNumber);
    record.insert(QStringLiteral("engine"), info.engine);
    record.insert(QStringLiteral("engineCode"), info.engineCode);
    record.insert(QStringLiteral("fileExtension"), info.fileExtension);
    record.insert(QStringLiteral("fileName"), info.fileName);
    record.insert(QStringLiteral("fileSize"), info.fileSize);
    record.insert(QStringLiteral("hardware"), info.hardware);
    record.insert(QStringLiteral("notes"), info.notes);
    record.insert(QStringLiteral("originalSha256"), sha256Hex(originalData));
    record.insert(QStringLiteral("projectFormat"), CurrentFormat);
    record.insert(QStringLiteral("savedAt"), savedAt);
    record.insert(QStringLiteral("software"), info.software);
    record.insert(QStringLiteral("upgrade"), info.upgrade);
    record.insert(QStringLiteral("vehicleBrand"), info.vehicleBrand);
    record.insert(QStringLiteral("vehicleModel"), info.vehicleModel);
    record.insert(QStringLiteral("year"), info.year);
    return record;
}

QJsonObject ProjectStore::versionRecord(const QString& name, bool modified, const QString& savedAt)
{
    QJsonObject record;
    record.insert(QStringLiteral("modified"), modified);
    record.insert(QStringLiteral("name"), name);
    record.insert(QStringLiteral("savedAt"), savedAt);
    return record;
}

QString ProjectStore::stringMember(const QJsonObject& record, const QString& key)
{
    return record.value(key).toString();
}

qint64 ProjectStore::fileSizeMember(const QJsonObject& record)
{
    const QJsonValue value = record.value(QStringLiteral("fileSize"));
    qint64 size = 0;
    if (value.isDouble()) {
        // Whole numbers only, in the 64-bit range; anything else is no size.
        size = value.toInteger(-1);
    } else if (value.isString()) {
        bool ok = false;
        size = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            size = 0;
    }
    return size > 0 ? size : 0;
}

int ProjectStore::projectFormat(const QJsonObject& record)
{
    const QJsonValue value = record.value(QStringLiteral("projectFormat"));
    if (!value.isDouble())
        return 1;
    const qint64 format = value.toInteger(LLONG_MIN);
    if (format == LLONG_MIN)
        return 1;
    return int(std::clamp<qint64>(format, INT_MIN, INT_MAX));
}

ProjectInfo ProjectStore::projectInfo(const QJsonObject& record)
{
    ProjectInfo info;
    info.ecu = stringMember(record, QStringLiteral("ecu"));
    info.software = stringMember(record, QStringLiteral("software"));
    info.calibration = stringMember(record, QStringLiteral("calibration"));
    info.hardware = stringMember(record, QStringLiteral("hardware"));
    info.upgrade = stringMember(record, QStringLiteral("upgrade"));
    info.ecuNumber = stringMember(record, QStringLiteral("ecuNumber"));
    info.engineCode = stringMember(record, QStringLiteral("engineCode"));
    info.customer = stringMember(record, QStringLiteral("customer"));
    info.vehicleBrand = stringMember(record, QStringLiteral("vehicleBrand"));
    info.vehicleModel = stringMember(record, QStringLiteral("vehicleModel"));
    info.engine = stringMember(record, QStringLiteral("engine"));
    info.year = stringMember(record, QStringLiteral("year"));
    info.notes = stringMember(record, QStringLiteral("notes"));
    info.fileName = stringMember(record, QStringLiteral("fileName"));
    info.fileExtension = stringMember(record, QStringLiteral("fileExtension"));
    info.fileSize = fileSizeMember(record);
    return info;
}

bool ProjectStore::readProjectInfo(const QString& projectFolder, ProjectInfo* info)
{
    QJsonObject record;
    if (readRecord(projectFolder + QStringLiteral("/project.json"), &record) != ReadResult::Ok)
        return false;
    *info = projectInfo(record);
    return true;
}

ProjectInfo ProjectStore::mergedInfo(const ProjectInfo& onDisk, const ProjectInfo& known, const ProjectInfo& edited)
{
    // Member by member under the keys of "project.json", so that the merge
    // covers every member the file keeps.
    const QJsonObject knownRecord = projectRecord(known, {}, {});
    const QJsonObject editedRecord = projectRecord(edited, {}, {});
    QJsonObject merged = projectRecord(onDisk, {}, {});
    for (auto it = editedRecord.constBegin(); it != editedRecord.constEnd(); ++it) {
        if (it.value() != knownRecord.value(it.key()))
            merged.insert(it.key(), it.value());
    }
    return projectInfo(merged);
}

ProjectStore::ReadResult ProjectStore::readRecord(const QString& path, QJsonObject* record)
{
    *record = QJsonObject();
    // Never more than a record can be: a bigger file is no record of ours.
    QByteArray text;
    switch (readWholeFile(path, MaxRecordSize, &text)) {
    case WholeRead::Ok:
        break;
    case WholeRead::Missing:
        return ReadResult::Missing;
    case WholeRead::Unreadable:
        return ReadResult::Unreadable;
    case WholeRead::TooBig:
        return ReadResult::Invalid;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return ReadResult::Invalid;
    *record = document.object();
    return ReadResult::Ok;
}

QByteArray ProjectStore::recordText(const QJsonObject& record)
{
    return QJsonDocument(record).toJson(QJsonDocument::Indented);
}

bool ProjectStore::writeRecord(const QString& path, const QJsonObject& record)
{
    return writeFile(path, recordText(record));
}

bool ProjectStore::writeFile(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    // Unbuffered: a short write (a full disk) is seen here, not lost in a
    // buffer whose failed flush the commit would not report.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    qint64 done = 0;
    while (done < data.size()) {
        const qint64 n = file.write(data.constData() + done, data.size() - done);
        if (n <= 0) {
            file.cancelWriting();
            return false;
        }
        done += n;
    }
    return file.commit();
}

bool ProjectStore::readFile(const QString& path, qint64 maxSize, QByteArray* data)
{
    return readWholeFile(path, maxSize, data) == WholeRead::Ok;
}

bool ProjectStore::copyFile(const QString& source, const QString& target)
{
    const QFileInfo sourceInfo(source);
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() && sourceInfo.canonicalFilePath() == targetInfo.canonicalFilePath())
        return sourceInfo.isFile(); // the file already holds exactly these bytes

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    constexpr qint64 chunkSize = 1024 * 1024;
    QByteArray chunk;
    for (;;) {
        chunk = in.read(chunkSize);
        if (chunk.isEmpty())
            break;
        qint64 done = 0;
        while (done < chunk.size()) {
            const qint64 n = out.write(chunk.constData() + done, chunk.size() - done);
            if (n <= 0) {
                out.cancelWriting();
                return false;
            }
            done += n;
        }
    }
    if (in.error() != QFileDevice::NoError || !in.atEnd()) {
        out.cancelWriting();
        return false;
    }
    in.close();
    return out.commit();
}

bool ProjectStore::removeFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return QFile::remove(path);
    if (!info.exists())
        return false;
    if (!info.isDir())
        return false;
    return QDir(path).removeRecursively();
}

bool ProjectStore::holdsProject(const QString& projectFolder, const QByteArray& original)
{
    const auto holdsBytes = [&original](const QString& path) { return fileHolds(path, original); };
    const QString originalFile = projectFolder + QStringLiteral("/Originale/firmware.bin");
    if (isThere(originalFile))
        return holdsBytes(originalFile);
    QJsonObject record;
    if (readRecord(projectFolder + QStringLiteral("/project.json"), &record) != ReadResult::Ok)
        return false;
    const QString digest = stringMember(record, QStringLiteral("originalSha256"));
    if (!digest.isEmpty())
        return digest == sha256Hex(original);
    return projectFormat(record) <= 1 && holdsBytes(projectFolder + QStringLiteral("/firmware.bin"));
}

void ProjectStore::setStepHook(const std::function<void(SaveStep)>& hook)
{
    stepHook() = hook;
}

void ProjectStore::reachStep(SaveStep step)
{
    if (stepHook())
        stepHook()(step);
}

bool ProjectStore::replaceFolder(const ProjectLock& lock, const QString& folder,
                                 const std::function<bool(const QString& staged, WrittenFiles* written)>& fill)
{
    const QString workFolder = lock.projectFolder();
    if (!lock.isLocked())
        return false;
    const QString relative = QDir(workFolder).relativeFilePath(folder);
    const QString target = workFolder + QLatin1Char('/') + relative;
    // A save of this folder cut short earlier is finished first: left as it
    // is, the next listing would replay it over this one.
    if (settleInterruptedSaves(lock).contains(target))
        return false;

    QTemporaryDir work(workFolder + QLatin1Char('/') + WorkPrefix + QStringLiteral("XXXXXX"));
    if (!work.isValid())
        return false;
    work.setAutoRemove(false); // removed below, its record last
    const auto drop = [&work] { dropWorkFolder(work.path(), false); };
    // Made as every other folder is, not with the work folder's private rights.
    const QString fresh = work.path() + QLatin1Char('/') + NewContents;
    WrittenFiles written;
    if (!QDir().mkdir(fresh) || !fill(fresh, &written)) {
        drop();
        return false;
    }
    if (!QDir().mkpath(QFileInfo(target).absolutePath()) || swapTarget(workFolder, relative) != target) {
        drop();
        return false;
    }
    // From here on the new contents are whole: the record lets a swap that
    // ends part-way be finished later.
    QJsonObject record;
    record.insert(QStringLiteral("folder"), relative);
    if (!writeRecord(work.path() + QLatin1Char('/') + SwapRecord, record)) {
        drop();
        return false;
    }
    reachStep(SaveStep::SwapRecord);

    switch (settleSwap(work.path(), target, true)) {
    case Swap::Replaced:
        break;
    case Swap::ReplacedPartly:
        // What the user kept in the folder stays in the work folder until a
        // later settling moves it over; never removed here.
        return holdsWritten(target, written);
    case Swap::Kept:
    case Swap::NotYet:
        drop();
        return false;
    case Swap::Stuck:
        return false; // never lose either copy
    }
    // Only the new contents themselves count as saved.
    if (!holdsWritten(target, written))
        return false;
    dropWorkFolder(work.path(), true);
    return true;
}

QStringList ProjectStore::settleInterruptedSaves(const ProjectLock& lock)
{
    const QString workFolder = lock.projectFolder();
    if (workFolder.isEmpty() || !lock.isLocked())
        return {};
    const QStringList names = QDir(workFolder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    QStringList unsettled;
    QStringList earlierCopies; // new files of a version, from the earlier form of the swap
    for (const QString& name : names) {
        if (!name.startsWith(WorkPrefix))
            continue;
        const QString work = workFolder + QLatin1Char('/') + name;
        if (QFileInfo(work).isSymLink())
            continue;
        QJsonObject record;
        if (readRecord(work + QLatin1Char('/') + SwapRecord, &record) != ReadResult::Ok) {
            // Ended while the new contents were written, the folder never
            // touched; or while a finished swap's work folder was removed.
            // Anything else in there is not ours to remove.
            const QStringList entries =
                QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            const bool onlyOurs = std::all_of(entries.cbegin(), entries.cend(), [](const QString& entry) {
                return entry == NewContents || entry == OldContents || entry.startsWith(SwapRecord);
            });
            if (!onlyOurs) {
                earlierCopies.append(work);
                continue;
            }
            const QString previous = work + QLatin1Char('/') + OldContents;
            if (isThere(previous)) {
                // Old contents whose record went first (an earlier removal
                // order): they go back when their version is missing.
                const QString target = earlierCopyTarget(workFolder, previous);
                if (target.isEmpty())
                    continue; // cannot tell whose they are: kept
                if (!isThere(target) && !QDir().rename(previous, target))
                    continue;
            }
            removeFolder(work);
            continue;
        }
        const QString target = swapTarget(workFolder, stringMember(record, QStringLiteral("folder")));
        if (target.isEmpty())
            continue;
        const Swap result = settleSwap(work, target, false);
        if ((result != Swap::Replaced && result != Swap::Kept) || !dropWorkFolder(work, false))
            unsettled.append(target);
    }

    // The earlier form of the swap had no record: its new copy was whole
    // once the old files had stepped aside, so a version whose folder is
    // missing takes the new copy when its old files stand aside too, else its
    // old files go back. A copy or old files whose version is whole are
    // leftovers. A new copy without old files beside it (a first save of the
    // version, or one cut short) is left as it is.
    QHash<QString, QString> earlierAsides; // version folder -> its old files
    for (const QString& name : names) {
        const QString aside = workFolder + QLatin1Char('/') + name;
        if (!name.startsWith(EarlierAsidePrefix) || QFileInfo(aside).isSymLink())
            continue;
        const QString old = aside + QLatin1Char('/') + EarlierAside;
        const QString target = earlierCopyTarget(workFolder, old);
        if (!target.isEmpty())
            earlierAsides.insert(target, aside);
        else if (QDir(aside).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            removeFolder(aside); // made, and the program ended before the old files moved
    }
    for (const QString& copy : std::as_const(earlierCopies)) {
        const QString target = earlierCopyTarget(workFolder, copy);
        if (target.isEmpty())
            continue;
        if (isThere(target)) {
            removeFolder(copy);
        } else if (earlierAsides.contains(target) && QDir().mkpath(QFileInfo(target).absolutePath())
                   && QDir().rename(copy, target)) {
            removeFolder(earlierAsides.take(target));
        }
    }
    for (auto it = earlierAsides.cbegin(); it != earlierAsides.cend(); ++it) {
        if (isThere(it.key()) || QDir().rename(it.value() + QLatin1Char('/') + EarlierAside, it.key()))
            removeFolder(it.value());
    }
    return unsettled;
}

bool ProjectStore::finishInterruptedSaves(const QString& projectFolder)
{
    if (projectFolder.isEmpty() || !QFileInfo(projectFolder).isDir())
        return false;
    ProjectLock lock(projectFolder);
    // Another editor saving into the project just now: its work is left to it.
    if (!lock.tryLock(0))
        return false;
    settleInterruptedSaves(lock);
    return true;
}

QStringList ProjectStore::subFolders(const QString& folder)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return {};
    QStringList names = dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::sort(names.begin(), names.end());
    return names;
}

QList<ProjectSummary> ProjectStore::listProjects(const QString& root)
{
    QList<ProjectSummary> projects;
    const QString base = QDir::fromNativeSeparators(root);
    for (const QString& name : subFolders(root)) {
        ProjectSummary summary;
        if (projectSummary(base + QLatin1Char('/') + name, &summary))
            projects.append(summary);
    }
    return projects;
}

bool ProjectStore::projectSummary(const QString& projectFolder, ProjectSummary* summary)
{
    QJsonObject record;
    if (readRecord(projectFolder + QStringLiteral("/project.json"), &record) != ReadResult::Ok)
        return false;
    summary->path = projectFolder;
    summary->vehicleBrand = stringMember(record, QStringLiteral("vehicleBrand"));
    summary->vehicleModel = stringMember(record, QStringLiteral("vehicleModel"));
    summary->engine = stringMember(record, QStringLiteral("engine"));
    summary->ecu = stringMember(record, QStringLiteral("ecu"));
    summary->software = stringMember(record, QStringLiteral("software"));
    summary->savedAt = stringMember(record, QStringLiteral("savedAt"));
    summary->original = originalDigest(projectFolder, record);
    return true;
}

QString ProjectStore::originalDigest(const QString& projectFolder, const QJsonObject& record)
{
    const QString named = stringMember(record, QStringLiteral("originalSha256"));
    if (!named.isEmpty())
        return named.toLower();
    QString image = projectFolder + QStringLiteral("/Originale/firmware.bin");
    if (!QFileInfo(image).isFile() && projectFormat(record) <= 1)
        image = projectFolder + QStringLiteral("/firmware.bin");
    return QString::fromLatin1(fileDigest(image, QCryptographicHash::Sha256).toHex());
}

bool ProjectStore::holdsListedProject(const QString& projectFolder, const QString& original)
{
    if (!QFileInfo(projectFolder).isDir())
        return false;
    // A record that does not read now tells the project by its image.
    QJsonObject record;
    readRecord(projectFolder + QStringLiteral("/project.json"), &record);
    return originalDigest(projectFolder, record) == original;
}

ProjectStore::ProjectRemoval ProjectStore::removeProject(const QString& projectFolder, const QString& original)
{
    if (!holdsListedProject(projectFolder, original))
        return ProjectRemoval::Replaced;
    ProjectLock lock(projectFolder);
    if (!lock.tryLock(ProjectLock::WriterWait))
        return ProjectRemoval::Failed;
    // Judged again under the lock: another editor may have removed it and
    // saved a project of its own there before this one got the lock.
    if (!holdsListedProject(projectFolder, original))
        return ProjectRemoval::Replaced;
    if (QFileInfo(projectFolder).isSymLink()) {
        lock.unlock();
        return QFile::remove(projectFolder) ? ProjectRemoval::Done : ProjectRemoval::Failed;
    }
    // The lock file stays while the lock is held, so that no other editor
    // takes the folder half removed.
    const QStringList entries =
        QDir(projectFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        if (name.startsWith(ProjectLock::FileName))
            continue;
        const QString path = projectFolder + QLatin1Char('/') + name;
        const QFileInfo entry(path);
        const bool removed =
            entry.isDir() && !entry.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (!removed)
            return ProjectRemoval::Failed;
    }
    lock.unlock();
    // Only an empty folder goes: a project another editor has just begun
    // there stays.
    QDir().rmdir(projectFolder);
    return ProjectRemoval::Done;
}

QByteArray ProjectStore::versionContent(const QString& versionFolder)
{
    const QByteArray image = fileDigest(versionFolder + QStringLiteral("/firmware.bin"), ContentHash);
    if (image.isEmpty())
        return QByteArray();
    return contentDigest(image, fileDigest(versionFolder + QStringLiteral("/maps.mpk"), ContentHash));
}

QByteArray ProjectStore::versionContent(const QByteArray& image, const QByteArray& mapPack)
{
    const auto digest = [](const QByteArray& bytes) { return QCryptographicHash::hash(bytes, ContentHash); };
    return contentDigest(digest(image), mapPack.isNull() ? QByteArray() : digest(mapPack));
}

QList<ProjectVersion> ProjectStore::listVersions(const QString& projectFolder, const QString& originalSavedAt)
{
    finishInterruptedSaves(projectFolder);
    QList<ProjectVersion> versions;
    versions.append({projectFolder + QStringLiteral("/Originale"), QStringLiteral("Originale"), originalSavedAt, QByteArray()});

    const QString versionsFolder = projectFolder + QStringLiteral("/Versioni");
    for (const QString& name : subFolders(versionsFolder)) {
        const QString folder = versionsFolder + QLatin1Char('/') + name;
        if (QFileInfo(folder + QStringLiteral("/firmware.bin")).isFile())
            versions.append(versionRecordAt(folder));
    }
    // Telling each version's save reads its whole image: the versions are
    // read side by side, on a pool of the listing's own.
    QtConcurrent::blockingMap(&listingPool(), versions.begin() + 1, versions.end(),
                              [](ProjectVersion& version) { version.content = versionContent(version.folder); });
    return versions;
}

ProjectVersion ProjectStore::versionAt(const QString& versionFolder)
{
    ProjectVersion version = versionRecordAt(versionFolder);
    version.content = versionContent(versionFolder);
    return version;
}

bool ProjectStore::samePath(const QString& a, const QString& b)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(a)) == QDir::cleanPath(QDir::fromNativeSeparators(b));
}

QString ProjectStore::versionNameOf(const QString& versionFolder)
{
    QJsonObject record;
    readRecord(versionFolder + QStringLiteral("/version.json"), &record); // a damaged record reads empty
    return nameOfVersion(record, QFileInfo(versionFolder).fileName());
}

namespace {

// Takes `lock`, a project's, for a change from the menus and settles the
// project's saves that ended part-way. False when the lock is not taken, or
// the swap of one of `folders` stays unsettled (a change there could later
// be undone by it).
bool lockAndSettle(ProjectLock& lock, const QStringList& folders)
{
    if (!lock.tryLock(ProjectLock::WriterWait))
        return false;
    const QStringList unsettled = ProjectStore::settleInterruptedSaves(lock);
    return std::none_of(unsettled.cbegin(), unsettled.cend(), [&folders](const QString& target) {
        return std::any_of(folders.cbegin(), folders.cend(),
                           [&target](const QString& folder) { return ProjectStore::samePath(target, folder); });
    });
}

// True when `folder` still holds the version `name` the user chose.
bool holdsVersion(const QString& folder, const QString& name)
{
    const QFileInfo info(folder);
    return info.isDir() && !info.isSymLink() && ProjectStore::versionNameOf(folder) == name;
}

// Takes the lock of the project of `lock` for a change of the listed
// `version` (lockAndSettle): Done once it is held and the folder still holds
// the project and the save listed, judged before the lock too, so that a
// folder that holds another project now never gets a lock file of this
// editor; Changed when it does not, Failed when the lock is not taken.
ProjectStore::VersionChange lockListedVersion(ProjectLock& lock, const QString& original,
                                              const ProjectVersion& version, const QStringList& folders)
{
    const QString projectFolder = lock.projectFolder();
    if (!ProjectStore::holdsListedVersion(projectFolder, original, version))
        return ProjectStore::VersionChange::Changed;
    if (!lockAndSettle(lock, folders))
        return ProjectStore::VersionChange::Failed;
    return ProjectStore::holdsListedVersion(projectFolder, original, version) ? ProjectStore::VersionChange::Done
                                                                              : ProjectStore::VersionChange::Changed;
}

} // namespace

bool ProjectStore::holdsListedVersion(const QString& projectFolder, const QString& original,
                                      const ProjectVersion& version)
{
    if (!holdsListedProject(projectFolder, original))
        return false;
    if (isReservedVersionName(version.name))
        return true;
    return !version.content.isEmpty() && holdsVersion(version.folder, version.name)
        && versionContent(version.folder) == version.content;
}

ProjectStore::VersionChange ProjectStore::renameVersion(const QString& projectFolder, const QString& original,
                                                        const ProjectVersion& version, const QString& newName,
                                                        QString* newFolder)
{
    const QString target = projectFolder + QStringLiteral("/Versioni/") + safeFolderName(newName);
    if (newFolder)
        *newFolder = target;
    if (newName.isEmpty() || isReservedVersionName(newName) || isReservedVersionName(version.name))
        return VersionChange::Failed;
    ProjectLock lock(projectFolder);
    if (const VersionChange locked = lockListedVersion(lock, original, version, {version.folder, target});
        locked != VersionChange::Done)
        return locked;
    // A new name that gives the version's own folder (Stage/2 for the folder
    // Stage_2) changes only the name it is shown with.
    if (!ProjectStore::samePath(target, version.folder)) {
        if (isThere(target))
            return VersionChange::NameTaken;
        if (!QDir().rename(version.folder, target))
            return VersionChange::Failed;
    }
    const QString recordPath = target + QStringLiteral("/version.json");
    QJsonObject record;
    readRecord(recordPath, &record); // anything but an object starts empty
    record.insert(QStringLiteral("name"), newName);
    writeRecord(recordPath, record); // the folder has its new name even when this fails
    return VersionChange::Done;
}

ProjectStore::VersionChange ProjectStore::removeVersion(const QString& projectFolder, const QString& original,
                                                        const ProjectVersion& version)
{
    if (isReservedVersionName(version.name))
        return VersionChange::Failed;
    ProjectLock lock(projectFolder);
    if (const VersionChange locked = lockListedVersion(lock, original, version, {version.folder});
        locked != VersionChange::Done)
        return locked;
    return removeFolder(version.folder) ? VersionChange::Done : VersionChange::Failed;
}
