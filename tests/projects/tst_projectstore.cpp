/*
 * Tests the project store: how it turns names into folder names, writes and reads the JSON records
 * of a project and its versions, reads, writes, copies and removes files and folders without
 * leaving half-written results, lists projects and versions, and settles saves that another editor
 * left unfinished. Each test builds a project tree under a QTemporaryDir with the helpers of the
 * unnamed namespace. It then checks both the store's answer and the files left on disk, through
 * filesBelow and entriesOf. Saves by a second process go through OtherEditorSave, which is paused
 * or killed at a SaveStep while this process lists, saves or takes the ProjectLock. The order
 * pause, act, then resume or finish is what lets a test land its action inside the other save.
 * Tests skip where the platform lacks sparse files, file size limits, symbolic links or a machine
 * id.
 */
#include "importers/MapPack.h"
#include "projects/ProjectLock.h"
#include "projects/ProjectMatch.h"
#include "projects/ProjectSave.h"
#include "projects/ProjectStore.h"
#include "support/FileSizeLimit.h"
#include "support/LeftBehindLock.h"
#include "support/OtherEditorSave.h"
#include "support/TestBytes.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Builds the text of a format-2 project.json whose originalSha256 holds the given digest text as
// it is. The vehicleBrand member is added only when a brand is given.
QByteArray projectJson(const QByteArray& originalSha, const QString& brand = QString())
{
    QJsonObject record;
    record.insert(QStringLiteral("originalSha256"), QString::fromLatin1(originalSha));
    record.insert(QStringLiteral("projectFormat"), 2);
    if (!brand.isEmpty())
        record.insert(QStringLiteral("vehicleBrand"), brand);
    return QJsonDocument(record).toJson();
}

// Sorted entry names with hidden and system entries included and . and .. left out. This lets
// checks see a leftover hidden work folder or lock file; a folder that is not there gives an empty
// list.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

using Files = QMap<QString, QByteArray>;

// Writes each file of the map below folder, with keys as relative paths that may name subfolders,
// such as foto/banco.jpg. It stops at the first failed write and reports false.
bool writeFiles(const QString& folder, const Files& files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!writeFile(folder + "/" + it.key(), it.value()))
            return false;
    }
    return true;
}

// Union of two file maps in which b wins on a shared key. For example, OldStage1 +
// Files{{"maps.mpk", "new maps"}} keeps the old image and record but carries the new maps.
Files operator+(Files a, const Files& b)
{
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        a.insert(it.key(), it.value());
    return a;
}

// A project "golf" with its original and an empty "Versioni" in `dir`, and
// the files of its version "Stage 1" before and after a save.
QString emptyGolfProject(const QTemporaryDir& dir)
{
    const QString project = dir.filePath("golf");
    // Any failed step gives an empty path, which every caller checks with QVERIFY before using it.
    if (!writeFile(project + "/project.json", projectJson(""))
        || !writeFile(project + "/Originale/firmware.bin", "original") || !QDir().mkpath(project + "/Versioni"))
        return QString();
    return project;
}
// The two sets differ in every file, including the record's save time, so comparing filesBelow
// against them tells which save a version holds.
const Files OldStage1 = {{"firmware.bin", "old image"},
                         {"maps.mpk", "old maps"},
                         {"version.json", R"({"name": "Stage 1", "savedAt": "01/01/2024 10:00"})"}};
const Files NewStage1 = {{"firmware.bin", "new image"},
                         {"maps.mpk", "new maps"},
                         {"version.json", R"({"name": "Stage 1", "savedAt": "02/01/2024 10:00"})"}};

using Step = ProjectStore::SaveStep;

// The names of the maps of a map pack; empty when it does not read.
QStringList packMapNames(const QString& path)
{
    MapPack pack;
    QStringList names;
    // A pack that does not read gives an empty list, which never equals the one-name list
    // holdsStage1 expects.
    if (readMapPack(path, &pack)) {
        for (const MapDefinition& map : pack.maps)
            names << map.name;
    }
    return names;
}

// A version as one editor saves it: an image of its own and one map named after it.
struct EditorVersion
{
    // The two editors' images are made with different countingBytes arguments, so the image alone
    // tells whose save landed.
    QByteArray image;
    QString mapName;
};
const EditorVersion EditorA = {countingBytes(2048, 3), QStringLiteral("Mappa di A")};
const EditorVersion EditorB = {countingBytes(2048, 8), QStringLiteral("Mappa di B")};

// "Stage 1" saved by this editor into the locked project `project`.
bool saveStage1(const QString& project, const EditorVersion& editor)
{
    // With a timeout of 0 the lock is tried once and not waited for; if another editor holds it,
    // this save reports failure.
    ProjectLock lock(project);
    if (!lock.tryLock(0))
        return false;
    // A 1x1 map at offset 0 that carries the editor's map name, just enough for packMapNames to
    // tell the editors apart.
    MapDefinition map;
    map.name = editor.mapName;
    map.mapOffset = 0;
    map.rows = 1;
    map.columns = 1;
    // writeVersion receives the held lock and writes the version folder under it; its result is
    // this helper's result.
    return ProjectSave::writeVersion(lock, project + "/Versioni/Stage 1",
                                     {editor.image, {map}, QStringLiteral("Stage 1"), true});
}

// True when "Stage 1" of `project` holds the image and map of `editor`
// ("old": the files of OldStage1), with `mine` beside them, and the project
// folder nothing hidden beside its own folders.
bool holdsStage1(const QString& project, const QString& editor, const Files& mine)
{
    const QString folder = project + "/Versioni/Stage 1";
    bool ok = true;
    // For the old contents, each user file is taken out of the listing and must match. What
    // remains must then be exactly OldStage1, so an extra or missing file fails.
    if (editor == "old") {
        Files files = filesBelow(folder);
        for (auto it = mine.cbegin(); it != mine.cend(); ++it)
            ok = ok && files.take(it.key()) == it.value();
        ok = ok && files == OldStage1;
    } else {
        // The record carries a save time, so for an editor's save only its name member is checked,
        // beside the image bytes, the single map name and each user file.
        const EditorVersion& version = editor == "A" ? EditorA : EditorB;
        const QJsonObject record = QJsonDocument::fromJson(readFile(folder + "/version.json")).object();
        ok = readFile(folder + "/firmware.bin") == version.image && packMapNames(folder + "/maps.mpk") ==
            QStringList{version.mapName} && record.value("name").toString() == "Stage 1";
        for (auto it = mine.cbegin(); it != mine.cend(); ++it)
            ok = ok && readFile(folder + "/" + it.key()) == it.value();
        QStringList names = entriesOf(folder);
        // Counts the top-level entries: firmware.bin, maps.mpk and version.json, plus the user's
        // files. Callers pass only top-level user files, so with note.txt the folder must hold
        // exactly four names.
        ok = ok && names.size() == 3 + mine.size();
    }
    // The files found are only logged so that a failure is readable; logging does not change the
    // result.
    if (!ok)
        qWarning() << "Stage 1 of" << project << "holds" << filesBelow(folder).keys();
    const QStringList projectEntries = entriesOf(project);
    // A leftover hidden work folder or a lock file beside the three project entries fails the
    // check even when Stage 1 itself is right.
    if (projectEntries != QStringList{"Originale", "Versioni", "project.json"}) {
        qWarning() << "the project folder holds" << projectEntries;
        return false;
    }
    return ok;
}

// Folders made while it lives get the rights of a usual umask (022), so
// that a folder made with other rights shows.
class UsualUmask
{
public:
#ifdef Q_OS_UNIX
    // umask returns the mask it replaces; the destructor puts it back so the test's mask does not
    // reach later tests. On other systems the class is empty and does nothing.
    UsualUmask() : m_previous(::umask(022)) {}
    ~UsualUmask() { ::umask(m_previous); }

private:
    // The process umask that was in force before this object, restored on destruction.
    mode_t m_previous;
#endif
};

} // namespace

// Each private slot is one test function. A slot with a _data partner runs once per row that the
// partner adds, and reads the row with QFETCH.
class TestProjectStore : public QObject
{
    Q_OBJECT

private slots:
    void defaultRootIsApplicationData();
    void safeFolderName_data();
    void safeFolderName();
    void projectFolderName_data();
    void projectFolderName();
    void versionFolder();
    void projectRecordFile();
    void versionRecordFile();
    void projectInfoRoundTrip();
    void mergedInfoTakesOnlyWhatTheDocumentChanged_data();
    void mergedInfoTakesOnlyWhatTheDocumentChanged();
    void fileSize_data();
    void fileSize();
    void projectFormat_data();
    void projectFormat();
    void readRecordResults();
    void readFile();
    void recordsAtTheSizeLimit();
    void failedWriteKeepsOldFile();
    void copyFile();
    void failedCopyKeepsTarget();
    void removeFolder();
    void removeFolderThroughLink();
    void removeProject_data();
    void removeProject();
    void versionContentTellsSaves();
    void listedVersionChangesOnlyWhileItHoldsItsSave_data();
    void listedVersionChangesOnlyWhileItHoldsItsSave();
    void listProjects();
    void listVersions();
    void newProjectFolder();
    void hiddenFoldersAreListed();
    void replaceFolder_data();
    void replaceFolder();
    void interruptedSaveIsSettled_data();
    void interruptedSaveIsSettled();
    void leftoversNotOursStay();
    void earlierSaveLeftoversSettled_data();
    void earlierSaveLeftoversSettled();
    void holdsProject_data();
    void holdsProject();
    void killedSaveIsSettled_data();
    void killedSaveIsSettled();
    void anotherEditorActsDuringASave_data();
    void anotherEditorActsDuringASave();
    void projectFolderOfASave();
    void saveReportsOnlyItsOwnFiles();
    void lockLeftBehind_data();
    void lockLeftBehind();
};

void TestProjectStore::defaultRootIsApplicationData()
{
    // Only compares paths: nothing is created there.
    ProjectStore::setProjectsRoot(QString());
    // An empty root selects the default, the application data location plus /Projects; a root that
    // was set is returned as given.
    QCOMPARE(ProjectStore::projectsRoot(),
             QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Projects"));
    ProjectStore::setProjectsRoot(QStringLiteral("/elsewhere/Projects"));
    QCOMPARE(ProjectStore::projectsRoot(), QStringLiteral("/elsewhere/Projects"));
    // The root is global to the store, so it is reset here to keep this test from changing the
    // paths of later tests.
    ProjectStore::setProjectsRoot(QString());
}

void TestProjectStore::safeFolderName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "Stage 1" << "Stage 1";
    QTest::newRow("dots inside") << "Golf 1.9 TDI" << "Golf 1.9 TDI";
    QTest::newRow("slash") << "Stage 1/2" << "Stage 1_2";
    QTest::newRow("nine characters") << "a\\b/c:d*e?f\"g<h>i|j" << "a_b_c_d_e_f_g_h_i_j";
    // Dots alone become one underscore each, so a name can name neither the folder itself nor its
    // parent.
    QTest::newRow("parent") << ".." << "__";
    QTest::newRow("self") << "." << "_";
    // The two leading dots and both slashes become underscores while the dots after the first
    // slash stay, so ../../etc gives ___.._etc: one name with no separator in it.
    QTest::newRow("parent path") << "../../etc" << "___.._etc";
    QTest::newRow("windows parent path") << "..\\..\\Windows" << "___.._Windows";
    QTest::newRow("hidden") << ".hidden" << "_hidden";
    QTest::newRow("two leading dots") << "..hidden" << "__hidden";
    // The name starts with a blank, not a dot, so nothing is replaced; only a leading dot makes a
    // folder hidden.
    QTest::newRow("dot after a blank") << " .a" << " .a";
    QTest::newRow("drive") << "C:" << "C_";
    QTest::newRow("drive path") << "C:\\Temp" << "C__Temp";
    // The four trailing characters of Stage . . (blank, dot, blank, dot) become four underscores,
    // while the Stage part stays.
    QTest::newRow("trailing dot") << "Stage 1." << "Stage 1_";
    QTest::newRow("trailing blanks and dots") << "Stage . ." << "Stage____";
    QTest::newRow("control characters") << QStringLiteral("a\tb\nc") << "a_b_c";
    // Reserved device names get an underscore after the base name, in any case and before an
    // extension: aux.bin gives aux_.bin. Longer names such as CONSOLE, and COM without a digit,
    // are left as they are.
    QTest::newRow("device") << "CON" << "CON_";
    QTest::newRow("device lower case") << "nul" << "nul_";
    QTest::newRow("device with extension") << "aux.bin" << "aux_.bin";
    QTest::newRow("com port") << "COM1" << "COM1_";
    QTest::newRow("lpt port") << "Lpt9.txt" << "Lpt9_.txt";
    QTest::newRow("longer than a device") << "CONSOLE" << "CONSOLE";
    QTest::newRow("com without digit") << "COMX" << "COMX";
    // An empty name stays empty; the checks of the test body skip it.
    QTest::newRow("empty") << "" << "";
}

void TestProjectStore::safeFolderName()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);
    const QString safe = ProjectStore::safeFolderName(name);
    QCOMPARE(safe, folder);
    if (!name.isEmpty()) {
        // Never a separator, never the folder itself or its parent.
        QVERIFY(!safe.contains(QLatin1Char('/')));
        QVERIFY(!safe.contains(QLatin1Char('\\')));
        QVERIFY(safe != QLatin1String(".") && safe != QLatin1String(".."));
        QVERIFY(!safe.startsWith(QLatin1Char('.'))); // never a hidden folder
        // cleanPath leaves the joined path unchanged only if the name has no separator and is
        // neither . nor .., so the result stays a direct child of Versioni.
        QCOMPARE(QDir::cleanPath(QStringLiteral("/root/Versioni/") + safe),
                 QStringLiteral("/root/Versioni/") + safe);
    }
}

void TestProjectStore::projectFolderName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("folder");
    // Only the last extension is dropped before the name is sanitised as in safeFolderName:
    // ori.bin.bak gives ori.bin.
    QTest::newRow("dots inside") << "Golf 1.9 TDI.ori" << "Golf 1.9 TDI";
    QTest::newRow("two extensions") << "ori.bin.bak" << "ori.bin";
    QTest::newRow("no extension") << "golf" << "golf";
    // When nothing is left once the extension is gone, the fallback folder name Project is used.
    QTest::newRow("only an extension") << ".bin" << "Project";
    QTest::newRow("no file name") << "" << "Project";
    QTest::newRow("forbidden characters") << "a:b?.bin" << "a_b_";
    // ...bin loses .bin and leaves .., which becomes __ just as the parent row of safeFolderName
    // does.
    QTest::newRow("parent name") << "...bin" << "__";
    QTest::newRow("device name") << "con.bin" << "con_";
    QTest::newRow("hidden file") << ".hidden.bin" << "_hidden";
    // ../../escape.bin loses .bin, then sanitises like the parent path row of safeFolderName,
    // giving ___.._escape.
    QTest::newRow("path as a name") << "../../escape.bin" << "___.._escape";
}

void TestProjectStore::projectFolderName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, folder);
    QCOMPARE(ProjectStore::projectFolderName(fileName), folder);
}

void TestProjectStore::versionFolder()
{
    // Version folders sit under Versioni with the sanitised name, so a slash in the display name
    // becomes an underscore.
    QCOMPARE(ProjectStore::versionFolder(QStringLiteral("/p/golf"), QStringLiteral("Stage 1/2")),
             QStringLiteral("/p/golf/Versioni/Stage 1_2"));
    QCOMPARE(ProjectStore::versionFolder(QStringLiteral("/p/golf"), QStringLiteral("..")),
             QStringLiteral("/p/golf/Versioni/__"));
}

void TestProjectStore::projectRecordFile()
{
    QTemporaryDir dir;
    ProjectInfo info;
    info.ecu = QStringLiteral("EDC17C46");
    info.customer = QStringLiteral("Rossi");
    info.notes = QStringLiteral("riga 1\nriga 2");
    info.fileName = QStringLiteral("golf.bin");
    info.fileExtension = QStringLiteral("bin");
    info.fileSize = 5000000000LL; // beyond 32 bits
    const QByteArray original = countingBytes(1000);
    // The time of the stamp has 59 seconds, and the expected text ends at the minute, so seconds
    // are dropped rather than rounded up.
    const QString savedAt = ProjectStore::timeStamp(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 59)));
    QCOMPARE(savedAt, QStringLiteral("07/03/2024 09:05"));

    const QString path = dir.filePath(QStringLiteral("project.json"));
    // projectRecord gathers the info, the digest of the original and the save time into one
    // object, and writeRecord writes it to the path.
    QVERIFY(ProjectStore::writeRecord(path, ProjectStore::projectRecord(info, original, savedAt)));
    // The global helper is called with :: because the test slot named readFile hides that name
    // inside this class.
    const QByteArray text = ::readFile(path);

    // Members one per line, four spaces deep, in ascending key order.
    const QStringList keys = {"calibration", "customer",      "ecu",         "ecuNumber", "engine",
                              "engineCode",  "fileExtension", "fileName",    "fileSize",  "hardware",
                              "notes",       "originalSha256", "projectFormat", "savedAt", "software",
                              "upgrade",     "vehicleBrand",  "vehicleModel", "year"};
    // Each key must be found after the one before it, which proves the indentation and the
    // ascending order together. Since last starts at -1, a key that is missing (index -1) fails
    // too.
    qsizetype last = -1;
    for (const QString& key : keys) {
        const qsizetype at = text.indexOf("\n    \"" + key.toUtf8() + "\": ");
        QVERIFY2(at > last, qPrintable(key));
        last = at;
    }
    const QJsonObject record = QJsonDocument::fromJson(text).object();
    // The record has exactly the nineteen listed members, so members left unset, such as
    // vehicleBrand, are written as empty rather than left out.
    QCOMPARE(record.size(), keys.size());
    QCOMPARE(record.value("projectFormat").toInteger(), 2);
    QCOMPARE(record.value("fileSize").toInteger(), 5000000000LL);
    // The size must appear as a plain integer literal; a value beyond 32 bits must not come out in
    // exponent form.
    QVERIFY(text.contains("\"fileSize\": 5000000000,"));
    QCOMPARE(record.value("savedAt").toString(), QStringLiteral("07/03/2024 09:05"));
    QCOMPARE(record.value("originalSha256").toString(),
             QString::fromLatin1(QCryptographicHash::hash(original, QCryptographicHash::Sha256).toHex()));
    // The digest must be lower-case hex of exactly 64 characters, the form the comparison above
    // also produces.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                .match(record.value("originalSha256").toString())
                .hasMatch());
    QCOMPARE(record.value("notes").toString(), info.notes);
    QCOMPARE(record.value("vehicleBrand").toString(), QString());
}

void TestProjectStore::versionRecordFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("version.json"));
    // The checks below show what each argument becomes: the display name, then the modified flag,
    // then the save time.
    QVERIFY(ProjectStore::writeRecord(path, ProjectStore::versionRecord(QStringLiteral("Stage 1/2"), true,
                                                                        QStringLiteral("01/02/2025 13:45"))));
    const QByteArray text = ::readFile(path);
    QVERIFY(text.indexOf("\n    \"modified\": true") >= 0);
    // modified, name and savedAt appear in ascending key order, like the members of the project
    // record.
    QVERIFY(text.indexOf("\"modified\"") < text.indexOf("\"name\""));
    QVERIFY(text.indexOf("\"name\"") < text.indexOf("\"savedAt\""));
    // The record keeps the display name with its slash; only the version's folder name is
    // sanitised.
    QVERIFY(text.contains("\"name\": \"Stage 1/2\""));
}

void TestProjectStore::projectInfoRoundTrip()
{
    ProjectInfo info;
    info.ecu = "a"; info.software = "b"; info.calibration = "c"; info.hardware = "d"; info.upgrade = "e";
    info.ecuNumber = "f"; info.engineCode = "g"; info.customer = "h"; info.vehicleBrand = "i";
    info.vehicleModel = "j"; info.engine = "k"; info.year = "2019"; info.notes = "m\nn";
    info.fileName = "o.bin"; info.fileExtension = "bin"; info.fileSize = 524288;
    // Every one of the sixteen members must come back unchanged through projectRecord and then
    // projectInfo.
    const ProjectInfo back = ProjectStore::projectInfo(ProjectStore::projectRecord(info, QByteArray("x"), "t"));
    QCOMPARE(back.ecu, info.ecu);
    QCOMPARE(back.software, info.software);
    QCOMPARE(back.calibration, info.calibration);
    QCOMPARE(back.hardware, info.hardware);
    QCOMPARE(back.upgrade, info.upgrade);
    QCOMPARE(back.ecuNumber, info.ecuNumber);
    QCOMPARE(back.engineCode, info.engineCode);
    QCOMPARE(back.customer, info.customer);
    QCOMPARE(back.vehicleBrand, info.vehicleBrand);
    QCOMPARE(back.vehicleModel, info.vehicleModel);
    QCOMPARE(back.engine, info.engine);
    QCOMPARE(back.year, info.year);
    QCOMPARE(back.notes, info.notes);
    QCOMPARE(back.fileName, info.fileName);
    QCOMPARE(back.fileExtension, info.fileExtension);
    QCOMPARE(back.fileSize, info.fileSize);

    // Members of another type read as empty.
    QJsonObject odd;
    // Members of the wrong JSON type are not converted: the number 17 does not become the text
    // "17", and an array or a boolean gives an empty text.
    odd.insert("ecu", 17);
    odd.insert("notes", QJsonArray{"a"});
    odd.insert("customer", true);
    const ProjectInfo empty = ProjectStore::projectInfo(odd);
    QVERIFY(empty.ecu.isEmpty());
    QVERIFY(empty.notes.isEmpty());
    QVERIFY(empty.customer.isEmpty());
    // fileSize is absent from this object and reads as zero.
    QCOMPARE(empty.fileSize, 0);
}

namespace {

// The sixteen members of the project data by their keys in "project.json".
const QStringList ProjectDataKeys = {"ecu",          "software",     "calibration", "hardware", "upgrade",
                                     "ecuNumber",    "engineCode",   "customer",    "vehicleBrand",
                                     "vehicleModel", "engine",       "year",        "notes",    "fileName",
                                     "fileExtension", "fileSize"};

// Project data whose every member is `text` (the size: `size`), except
// `key`, which is `otherText` (`otherSize`).
ProjectInfo projectDataOf(const QString& text, qint64 size, const QString& key = QString(),
                          const QString& otherText = QString(), qint64 otherSize = 0)
{
    QJsonObject record;
    for (const QString& member : ProjectDataKeys) {
        const bool other = member == key;
        // fileSize is the one numeric member, so it takes the size rather than the text.
        if (member == "fileSize")
            record.insert(member, other ? otherSize : size);
        else
            record.insert(member, other ? otherText : text);
    }
    // The values go through projectInfo so they arrive as a reader of project.json would see them.
    return ProjectStore::projectInfo(record);
}

} // namespace

void TestProjectStore::mergedInfoTakesOnlyWhatTheDocumentChanged_data()
{
    QTest::addColumn<QString>("key");
    // One row with nothing edited, then one row per member of ProjectDataKeys.
    QTest::newRow("nothing changed") << QString();
    for (const QString& key : ProjectDataKeys)
        QTest::newRow(qPrintable(key)) << key;
}

void TestProjectStore::mergedInfoTakesOnlyWhatTheDocumentChanged()
{
    // The file holds "disco" everywhere; the document read "noto" and has
    // changed one member since (to an empty text, or size 0, for the row
    // where that is what the user did).
    QFETCH(QString, key);
    const ProjectInfo onDisk = projectDataOf("disco", 1);
    const ProjectInfo known = projectDataOf("noto", 2);
    // Each member is edited twice, once to a new value and once to an empty text or size 0, so
    // clearing a member counts as a change too.
    for (const auto& [text, size] : {std::pair<QString, qint64>{"mio", 3}, {QString(), 0}}) {
        const ProjectInfo edited = projectDataOf("noto", 2, key, text, size);
        // With no edit, the merge must equal the file's data. Otherwise it is the file's data with
        // only the edited member taken from the document: for key ecu edited to mio, every member
        // reads disco except ecu, which reads mio.
        const ProjectInfo expected = key.isEmpty() ? onDisk : projectDataOf("disco", 1, key, text, size);
        // The two results are compared as the records projectRecord builds from them, with the
        // same digest input and time for both.
        QCOMPARE(ProjectStore::projectRecord(ProjectStore::mergedInfo(onDisk, known, edited), "x", "t"),
                 ProjectStore::projectRecord(expected, "x", "t"));
    }
}

void TestProjectStore::fileSize_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("size");
    QTest::newRow("missing") << QByteArray("{}") << qint64(0);
    QTest::newRow("number") << QByteArray("{\"fileSize\": 524288}") << qint64(524288);
    // A size beyond 32 bits must keep all its bits.
    QTest::newRow("beyond 32 bits") << QByteArray("{\"fileSize\": 8589934592}") << qint64(8589934592LL);
    // A text of digits is accepted. Other text, negative, fractional or oversized numbers,
    // booleans and objects all give 0, as a missing member does.
    QTest::newRow("digits") << QByteArray("{\"fileSize\": \"4096\"}") << qint64(4096);
    QTest::newRow("text") << QByteArray("{\"fileSize\": \"groß\"}") << qint64(0);
    QTest::newRow("negative") << QByteArray("{\"fileSize\": -5}") << qint64(0);
    QTest::newRow("fraction") << QByteArray("{\"fileSize\": 10.5}") << qint64(0);
    QTest::newRow("huge") << QByteArray("{\"fileSize\": 1e300}") << qint64(0);
    QTest::newRow("boolean") << QByteArray("{\"fileSize\": true}") << qint64(0);
    QTest::newRow("object") << QByteArray("{\"fileSize\": {}}") << qint64(0);
}

void TestProjectStore::fileSize()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, size);
    QCOMPARE(ProjectStore::fileSizeMember(QJsonDocument::fromJson(json).object()), size);
}

void TestProjectStore::projectFormat_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("format");
    // A record without the member is taken as format 1.
    QTest::newRow("missing") << QByteArray("{}") << 1;
    QTest::newRow("two") << QByteArray("{\"projectFormat\": 2}") << 2;
    QTest::newRow("three") << QByteArray("{\"projectFormat\": 3}") << 3;
    // Zero and negative integers come back as they are, unlike fileSize, which turns negatives
    // into 0.
    QTest::newRow("zero") << QByteArray("{\"projectFormat\": 0}") << 0;
    QTest::newRow("negative") << QByteArray("{\"projectFormat\": -4}") << -4;
    // A text or a fraction is not a format and gives 1, as a missing member does.
    QTest::newRow("text") << QByteArray("{\"projectFormat\": \"2\"}") << 1;
    QTest::newRow("fraction") << QByteArray("{\"projectFormat\": 2.5}") << 1;
    // An integer too big for int saturates at INT_MAX instead of wrapping, while 1e300 is not read
    // as an integer and gives 1.
    QTest::newRow("beyond int") << QByteArray("{\"projectFormat\": 9000000000}") << INT_MAX;
    QTest::newRow("huge") << QByteArray("{\"projectFormat\": 1e300}") << 1;
}

void TestProjectStore::projectFormat()
{
    QFETCH(QByteArray, json);
    QFETCH(int, format);
    QCOMPARE(ProjectStore::projectFormat(QJsonDocument::fromJson(json).object()), format);
}

void TestProjectStore::readRecordResults()
{
    QTemporaryDir dir;
    QJsonObject record;
    using R = ProjectStore::ReadResult;
    // A missing file has a result of its own, distinct from both a bad file and one that cannot be
    // read.
    QCOMPARE(ProjectStore::readRecord(dir.filePath("missing.json"), &record), R::Missing);

    QVERIFY(writeFile(dir.filePath("broken.json"), "{\"ecu\": "));
    // Broken JSON, a top-level array and an empty file are all Invalid, because a record must be
    // one JSON object.
    QCOMPARE(ProjectStore::readRecord(dir.filePath("broken.json"), &record), R::Invalid);
    QVERIFY(writeFile(dir.filePath("array.json"), "[1, 2]"));
    QCOMPARE(ProjectStore::readRecord(dir.filePath("array.json"), &record), R::Invalid);
    QVERIFY(writeFile(dir.filePath("empty.json"), ""));
    QCOMPARE(ProjectStore::readRecord(dir.filePath("empty.json"), &record), R::Invalid);

    // A folder where the record should be does not read.
    QVERIFY(QDir(dir.path()).mkdir("folder.json"));
    QCOMPARE(ProjectStore::readRecord(dir.filePath("folder.json"), &record), R::Unreadable);

    // A record bigger than any of ours is refused before it is read.
    {
        QFile big(dir.filePath("big.json"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // resize gives the file its size with no content written, so only its size can decide the
        // result that follows.
        QVERIFY(big.resize(ProjectStore::MaxRecordSize + 1));
    }
    // An oversized record counts as a bad record (Invalid), not as one that could not be read.
    QCOMPARE(ProjectStore::readRecord(dir.filePath("big.json"), &record), R::Invalid);

    QVERIFY(writeFile(dir.filePath("good.json"), "{\"ecu\": \"ME7\"}"));
    QCOMPARE(ProjectStore::readRecord(dir.filePath("good.json"), &record), R::Ok);
    QCOMPARE(record.value("ecu").toString(), QStringLiteral("ME7"));
}

void TestProjectStore::readFile()
{
    QTemporaryDir dir;
    QByteArray data("stale");
    // On failure the output is cleared, so stale contents from an earlier call never pass for the
    // file.
    QVERIFY(!ProjectStore::readFile(dir.filePath("missing.bin"), 100, &data));
    QVERIFY(data.isEmpty());

    const QByteArray bytes = countingBytes(100, 3);
    QVERIFY(writeFile(dir.filePath("image.bin"), bytes));
    // The limit is inclusive: 100 bytes read with a limit of 100, while a limit of 99 fails and
    // clears the data.
    QVERIFY(ProjectStore::readFile(dir.filePath("image.bin"), 100, &data)); // exactly the limit
    QCOMPARE(data, bytes);
    QVERIFY(ProjectStore::readFile(dir.filePath("image.bin"), 1000, &data));
    QCOMPARE(data, bytes);
    QVERIFY(!ProjectStore::readFile(dir.filePath("image.bin"), 99, &data)); // one byte too many
    QVERIFY(data.isEmpty());

    QVERIFY(writeFile(dir.filePath("empty.bin"), ""));
    data = "stale";
    // An empty file is a successful read that gives empty data, unlike a missing file.
    QVERIFY(ProjectStore::readFile(dir.filePath("empty.bin"), 100, &data));
    QVERIFY(data.isEmpty());

    QVERIFY(QDir(dir.path()).mkdir("folder.bin"));
    // A folder in place of the file fails to read.
    QVERIFY(!ProjectStore::readFile(dir.filePath("folder.bin"), 100, &data));

    // A size far beyond what any buffer could hold is refused before reading.
    {
        QFile huge(dir.filePath("huge.bin"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // A 1 TiB size is made by resize where the file system allows sparse files; elsewhere the
        // test skips. The read must then fail on the size alone and leave data empty.
        if (!huge.resize(qint64(1) << 40))
            QSKIP("no sparse files of 1 TiB here");
    }
    QVERIFY(!ProjectStore::readFile(dir.filePath("huge.bin"), 100, &data));
    QVERIFY(data.isEmpty());
}

void TestProjectStore::recordsAtTheSizeLimit()
{
    // A record as big as a record may be is read; one byte more and it is no
    // record, in the open-project list and in the import wizard's search alike.
    QTemporaryDir dir;
    const QString root = dir.filePath("Projects");
    const QByteArray image = countingBytes(64);
    const QByteArray sha = ProjectStore::sha256Hex(image).toLatin1();
    // Inserts blanks just before the closing brace of the trimmed JSON, growing the text to
    // exactly size bytes while it stays the same object. The text must be shorter than size
    // beforehand, or the count of blanks would be negative.
    const auto padded = [](const QByteArray& json, qint64 size) {
        QByteArray text = json.trimmed();
        text.insert(text.size() - 1, QByteArray(qsizetype(size) - text.size(), ' '));
        return text;
    };
    const QByteArray atLimit = padded(projectJson(sha, "Audi"), ProjectStore::MaxRecordSize);
    const QByteArray beyond = padded(projectJson(sha, "Fiat"), ProjectStore::MaxRecordSize + 1);
    QCOMPARE(qint64(atLimit.size()), ProjectStore::MaxRecordSize);
    QCOMPARE(qint64(beyond.size()), ProjectStore::MaxRecordSize + 1);
    // The text beyond the limit is still a valid object, so its refusal can come from its size
    // alone.
    QVERIFY(QJsonDocument::fromJson(beyond).isObject()); // refused for its size alone
    QVERIFY(writeFile(root + "/a-limit/project.json", atLimit));
    QVERIFY(writeFile(root + "/a-limit/Originale/firmware.bin", image));
    QVERIFY(writeFile(root + "/b-beyond/project.json", beyond));
    QVERIFY(writeFile(root + "/b-beyond/Originale/firmware.bin", image));

    QJsonObject record;
    QCOMPARE(ProjectStore::readRecord(root + "/a-limit/project.json", &record), ProjectStore::ReadResult::Ok);
    QCOMPARE(record.value("vehicleBrand").toString(), QStringLiteral("Audi"));
    // A refused read also clears the record, so the object read just before does not linger in it.
    QCOMPARE(ProjectStore::readRecord(root + "/b-beyond/project.json", &record), ProjectStore::ReadResult::Invalid);
    QVERIFY(record.isEmpty());

    // The open-project list and the import search both skip the oversized record, so only a-limit
    // is found by either.
    const QList<ProjectSummary> projects = ProjectStore::listProjects(root);
    QCOMPARE(projects.size(), 1);
    QCOMPARE(projects.at(0).path, root + "/a-limit");
    const QList<ProjectMatch> matches =
        findProjectMatches(root, ProjectStore::sha256Hex(image), image.size(), ProjectInfo(), 0);
    QCOMPARE(matches.size(), 1);
    QCOMPARE(matches.at(0).folderName, QStringLiteral("a-limit"));
}

void TestProjectStore::failedWriteKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("firmware.bin");
    const QByteArray old = countingBytes(100, 7);
    QVERIFY(ProjectStore::writeFile(path, old));
    QCOMPARE(::readFile(path), old);
    {
        // While limit lives, writes beyond 1000 bytes are expected to fail; where the platform
        // sets no limit, the test skips.
        FileSizeLimit limit(1000);
        if (!limit.active())
            QSKIP("file size limits are not available here");
        QVERIFY(!ProjectStore::writeFile(path, countingBytes(4096)));
        QVERIFY(!ProjectStore::writeRecord(dir.filePath("project.json"),
                                           QJsonObject{{"notes", QString(2000, QLatin1Char('x'))}}));
    }
    // The old bytes survive a failed rewrite and no project.json appears, which rules out writing
    // into the target in place.
    QCOMPARE(::readFile(path), old);
    QVERIFY(!QFile::exists(dir.filePath("project.json")));
    QCOMPARE(entriesOf(dir.path()), QStringList{"firmware.bin"}); // no half-written files left
}

void TestProjectStore::copyFile()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("firmware.bin");
    const QByteArray bytes = countingBytes(3 * 1024 * 1024 + 17); // several pieces
    QVERIFY(writeFile(source, bytes));
    const QString target = dir.filePath("out/copy.ori");
    QVERIFY(QDir(dir.path()).mkdir("out"));
    // The target already exists with other contents, and the copy must replace them.
    QVERIFY(writeFile(target, "old contents"));
    QVERIFY(ProjectStore::copyFile(source, target));
    QCOMPARE(::readFile(target), bytes);

    // Onto itself: the file stays whole.
    QVERIFY(ProjectStore::copyFile(source, source));
    QCOMPARE(::readFile(source), bytes);

    // A missing source fails and creates no target. A target in a folder that does not exist fails
    // as well.
    QVERIFY(!ProjectStore::copyFile(dir.filePath("missing.bin"), dir.filePath("x.bin")));
    QVERIFY(!QFile::exists(dir.filePath("x.bin")));
    QVERIFY(!ProjectStore::copyFile(source, dir.filePath("no/such/folder/x.bin")));
}

void TestProjectStore::failedCopyKeepsTarget()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("firmware.bin");
    QVERIFY(writeFile(source, countingBytes(8192)));
    const QString target = dir.filePath("target.bin");
    QVERIFY(writeFile(target, "the file that was there"));
    {
        // A limit of 4608 bytes lets part of the 8192-byte copy be written before it fails, so the
        // old text can survive only if the target is replaced at the end.
        FileSizeLimit limit(4096 + 512);
        if (!limit.active())
            QSKIP("file size limits are not available here");
        QVERIFY(!ProjectStore::copyFile(source, target));
    }
    QCOMPARE(::readFile(target), QByteArray("the file that was there"));
    // No partial file is left beside the two files.
    QCOMPARE(entriesOf(dir.path()), (QStringList{"firmware.bin", "target.bin"}));
}

void TestProjectStore::removeFolder()
{
    QTemporaryDir dir;
    const QString project = dir.filePath("golf");
    QVERIFY(writeFile(project + "/project.json", "{}"));
    QVERIFY(writeFile(project + "/Versioni/Stage 1/firmware.bin", "x"));
    QVERIFY(ProjectStore::removeFolder(project));
    QVERIFY(!QFileInfo::exists(project));
    // Removing a folder that is no longer there reports failure rather than success.
    QVERIFY(!ProjectStore::removeFolder(project)); // nothing there any more
}

void TestProjectStore::removeFolderThroughLink()
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside");
    QVERIFY(writeFile(outside + "/precious.bin", "keep"));
    QVERIFY(QDir().mkpath(dir.filePath("Projects")));
    const QString link = dir.filePath("Projects/linked");
    if (!QFile::link(outside, link))
        QSKIP("symbolic links are not available here");
    // The link leads to a folder without project.json, so it is not listed as a project.
    QCOMPARE(ProjectStore::listProjects(dir.filePath("Projects")).size(), 0); // no project.json there
    // Removing the link removes only the link: the folder it points to and the file in it stay.
    QVERIFY(ProjectStore::removeFolder(link));
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(::readFile(outside + "/precious.bin"), QByteArray("keep"));
}

void TestProjectStore::removeProject_data()
{
    // A list showed the project "golf" of the original "original"; the
    // folder holds this when the removal comes.
    QTest::addColumn<QString>("there");
    QTest::addColumn<int>("result");
    using Removal = ProjectStore::ProjectRemoval;
    QTest::newRow("its project") << "its project" << int(Removal::Done);
    // The record names no digest here, so the project is recognised through
    // Originale/firmware.bin.
    QTest::newRow("its project, told by its image alone") << "image only" << int(Removal::Done);
    QTest::newRow("its project while another editor saves into it") << "save under way" << int(Removal::Done);
    QTest::newRow("a link to its project") << "link" << int(Removal::Done);
    // When the folder now holds another original's project, or nothing at all, the result is
    // Replaced and nothing is deleted.
    QTest::newRow("the project of another original") << "another original" << int(Removal::Replaced);
    QTest::newRow("nothing") << "gone" << int(Removal::Replaced);
}

void TestProjectStore::removeProject()
{
    QFETCH(QString, there);
    QFETCH(int, result);
    QTemporaryDir dir;
    const QString root = dir.filePath("Projects");
    const QString project = root + "/golf";
    // listed is the digest the list saw, that of the bytes "original".
    const QString listed = ProjectStore::sha256Hex("original");
    QString holder = project; // where the project's files are
    if (there == "link") {
        // For the link row the files are written into elsewhere, and Projects/golf is a symbolic
        // link to it.
        holder = dir.filePath("elsewhere");
        QVERIFY(QDir().mkpath(root));
        if (!QFile::link(holder, project))
            QSKIP("symbolic links are not available here");
    }
    if (there != "gone") {
        // The another-original row writes a different image and a record naming that image's own
        // digest, so neither matches listed.
        const QByteArray original = there == "another original" ? "another image" : "original";
        QVERIFY(writeFile(holder + "/project.json",
                          there == "image only" ? QByteArray("{}") : projectJson(ProjectStore::sha256Hex(original).toLatin1())));
        QVERIFY(writeFile(holder + "/Originale/firmware.bin", original));
        QVERIFY(writeFiles(holder + "/Versioni/Stage 1", OldStage1));
    }
    // The snapshot that the rows with nothing deleted compare against afterwards.
    const Files before = filesBelow(holder);
    // holdsListedProject must already agree with the removal's result before anything is removed.
    QCOMPARE(ProjectStore::holdsListedProject(project, listed), result == int(ProjectStore::ProjectRemoval::Done));

    std::unique_ptr<OtherEditorSave> other;
    if (there == "save under way") {
        // The removal waits for the save, which ends whole.
        other = std::make_unique<OtherEditorSave>(project, project + "/Versioni/Stage 1", EditorA.image, "Stage 1",
                                                  EditorA.mapName);
        // The other editor stops at the Maps step while holding the lock. goOn lets it continue
        // without this process waiting, so the removal starts while that save is in progress.
        QVERIFY(other->pauseAt(Step::Maps));
        other->goOn();
    }
    QCOMPARE(int(ProjectStore::removeProject(project, listed)), result);
    if (other)
        QCOMPARE(other->finish(), 0);
    if (result == int(ProjectStore::ProjectRemoval::Done)) {
        QVERIFY(!QFileInfo::exists(project) && !QFileInfo(project).isSymLink());
        // After a removal, Projects has no subfolder left at all.
        QCOMPARE(ProjectStore::subFolders(root), QStringList());
        if (there == "link")
            QCOMPARE(filesBelow(holder), before); // only the link goes
    } else {
        // A Replaced result leaves every file where it was.
        QCOMPARE(filesBelow(holder), before);
    }
}

void TestProjectStore::versionContentTellsSaves()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Stage 1");
    // A folder that is not there has empty content.
    QCOMPARE(ProjectStore::versionContent(folder), QByteArray()); // nothing there
    QVERIFY(writeFile(folder + "/firmware.bin", "image"));
    const QByteArray imageOnly = ProjectStore::versionContent(folder);
    QVERIFY(!imageOnly.isEmpty());
    // The folder form and the two-argument form agree: a folder holding only firmware.bin has the
    // content of that image with empty maps.
    QCOMPARE(ProjectStore::versionContent("image", QByteArray()), imageOnly);
    QVERIFY(writeFile(folder + "/maps.mpk", "maps"));
    const QByteArray both = ProjectStore::versionContent(folder);
    QCOMPARE(ProjectStore::versionContent("image", "maps"), both);
    QVERIFY(both != imageOnly);
    QVERIFY(ProjectStore::versionContent("image", "other maps") != both);
    QVERIFY(ProjectStore::versionContent("other image", "maps") != both);
    // The bytes split otherwise between image and maps are another content.
    QVERIFY(ProjectStore::versionContent("imagem", "aps") != both);
    // Its record (name, time) is no part of it.
    QVERIFY(writeFile(folder + "/version.json", R"({"name": "Stage 1", "savedAt": "02/01/2024 10:00"})"));
    QCOMPARE(ProjectStore::versionContent(folder), both);
}

void TestProjectStore::listedVersionChangesOnlyWhileItHoldsItsSave_data()
{
    // A list showed "Stage 1" (OldStage1) of the project "golf" of the
    // original "original"; then this happened before "Cancella" or
    // "Modifica nome..." came.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("holds");
    QTest::newRow("nothing") << "nothing" << true;
    QTest::newRow("its record written again") << "record" << true;
    // Writing the same image and maps again still counts as the listed version, because identity
    // rests on the version's content, not on its record or save time.
    QTest::newRow("saved again with the same files") << "same save" << true;
    QTest::newRow("saved again") << "saved" << false;
    QTest::newRow("only its maps saved again") << "maps" << false;
    // The listed contents moved to Stage 2 and new contents took Stage 1, so the folder matches by
    // name but not by content.
    QTest::newRow("renamed and another saved under its name") << "renamed" << false;
    // The record now gives another name while the files are unchanged, and that alone makes the
    // row stale.
    QTest::newRow("given another name") << "other name" << false;
    QTest::newRow("deleted") << "gone" << false;
    // The project now names another original, so nothing of the listed project matches, its
    // versions included.
    QTest::newRow("its project replaced by another original's") << "project" << false;
}

void TestProjectStore::listedVersionChangesOnlyWhileItHoldsItsSave()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, holds);
    // Each row is checked once for removal and once for renaming, each in a fresh temporary tree.
    for (const QString action : {"remove", "rename"}) {
        QTemporaryDir dir;
        const QString project = dir.filePath("golf");
        const QString stage1 = project + "/Versioni/Stage 1";
        const QString original = ProjectStore::sha256Hex("original");
        QVERIFY(writeFile(project + "/project.json", projectJson(original.toLatin1())));
        QVERIFY(writeFile(project + "/Originale/firmware.bin", "original"));
        QVERIFY(writeFiles(stage1, OldStage1));
        // versionAt builds the row as a listing would, with the name from version.json and the
        // content from the image and maps.
        const ProjectVersion listed = ProjectStore::versionAt(stage1);
        QCOMPARE(listed.name, QStringLiteral("Stage 1"));
        QCOMPARE(listed.content, ProjectStore::versionContent(stage1));

        if (meanwhile == "record")
            QVERIFY(writeFile(stage1 + "/version.json", R"({"name": "Stage 1", "savedAt": "09/09/2024 09:00"})"));
        else if (meanwhile == "same save" || meanwhile == "saved" || meanwhile == "maps")
            QVERIFY(QDir(stage1).removeRecursively()
                    && writeFiles(stage1, meanwhile == "same save" ? OldStage1
                                      : meanwhile == "saved"       ? NewStage1
                                                                   : OldStage1 + Files{{"maps.mpk", "new maps"}}));
        else if (meanwhile == "renamed")
            QVERIFY(QDir().rename(stage1, project + "/Versioni/Stage 2") && writeFiles(stage1, NewStage1));
        else if (meanwhile == "other name")
            QVERIFY(writeFile(stage1 + "/version.json", R"({"name": "Stage/1"})"));
        else if (meanwhile == "gone")
            QVERIFY(QDir(stage1).removeRecursively());
        else if (meanwhile == "project")
            QVERIFY(QDir(project).removeRecursively()
                    && writeFile(project + "/project.json", projectJson(ProjectStore::sha256Hex("other").toLatin1()))
                    && writeFile(project + "/Originale/firmware.bin", "other") && writeFiles(stage1, OldStage1));
        const Files before = filesBelow(project);
        QCOMPARE(ProjectStore::holdsListedVersion(project, original, listed), holds);
        // The original is told by its project alone.
        const ProjectVersion originalRow{project + "/Originale", "Originale", QString(), QByteArray()};
        QCOMPARE(ProjectStore::holdsListedVersion(project, original, originalRow), meanwhile != "project");

        const auto expected = holds ? ProjectStore::VersionChange::Done : ProjectStore::VersionChange::Changed;
        if (action == "remove") {
            QCOMPARE(ProjectStore::removeVersion(project, original, listed), expected);
            // The folder is gone after a removal that held. After a refused one it stays, unless
            // the row had already deleted it.
            QCOMPARE(QFileInfo::exists(stage1), !holds && meanwhile != "gone");
        } else {
            QString renamed;
            QCOMPARE(ProjectStore::renameVersion(project, original, listed, "Stage 9", &renamed), expected);
            // The target path is filled in whether or not the rename took place.
            QCOMPARE(renamed, project + "/Versioni/Stage 9");
            QCOMPARE(QFileInfo::exists(renamed), holds);
        }
        if (!holds)
            QCOMPARE(filesBelow(project), before); // nothing changed, and no lock left behind
    }
}

void TestProjectStore::listProjects()
{
    QTemporaryDir dir;
    const QString root = dir.filePath("Projects");
    // A root that does not exist gives empty lists rather than an error.
    QVERIFY(ProjectStore::listProjects(root).isEmpty()); // no root yet
    QVERIFY(ProjectStore::subFolders(root).isEmpty());

    QVERIFY(writeFile(root + "/beta/project.json", "{\"vehicleBrand\": \"Fiat\", \"savedAt\": \"02/01/2024 10:00\"}"));
    QVERIFY(writeFile(root + "/Alpha/project.json",
                      "{\"vehicleBrand\": \"Audi\", \"vehicleModel\": \"A4\", \"engine\": \"2.0 TDI\", "
                      "\"ecu\": \"EDC17\", \"software\": 1037, \"savedAt\": \"01/01/2024 09:00\"}"));
    QVERIFY(writeFile(root + "/alpha/project.json", "{\"vehicleBrand\": \"BMW\"}"));
    QVERIFY(writeFile(root + "/damaged/project.json", "{\"vehicleBrand\": "));
    QVERIFY(writeFile(root + "/list/project.json", "[]"));
    QVERIFY(QDir().mkpath(root + "/empty"));
    // A plain file in the root is not a subfolder.
    QVERIFY(writeFile(root + "/a-file-not-a-folder", "{}"));

    // Every folder is listed, sorted with upper case before lower case, including those whose
    // record is damaged, is an array or is missing.
    QCOMPARE(ProjectStore::subFolders(root), (QStringList{"Alpha", "alpha", "beta", "damaged", "empty", "list"}));
    const QList<ProjectSummary> projects = ProjectStore::listProjects(root);
    // Only the three folders whose project.json reads as an object are projects; damaged, list and
    // empty are left out.
    QCOMPARE(projects.size(), 3);
    QCOMPARE(projects.at(0).path, root + "/Alpha");
    QCOMPARE(projects.at(1).path, root + "/alpha");
    QCOMPARE(projects.at(2).path, root + "/beta");
    QCOMPARE(projects.at(0).vehicleBrand, QStringLiteral("Audi"));
    QCOMPARE(projects.at(0).vehicleModel, QStringLiteral("A4"));
    QCOMPARE(projects.at(0).engine, QStringLiteral("2.0 TDI"));
    QCOMPARE(projects.at(0).ecu, QStringLiteral("EDC17"));
    QCOMPARE(projects.at(0).software, QString()); // not a string
    QCOMPARE(projects.at(0).savedAt, QStringLiteral("01/01/2024 09:00"));
    QCOMPARE(projects.at(2).savedAt, QStringLiteral("02/01/2024 10:00"));
}

void TestProjectStore::listVersions()
{
    QTemporaryDir dir;
    const QString project = dir.filePath("golf");
    QVERIFY(writeFile(project + "/Originale/firmware.bin", "o"));
    QList<ProjectVersion> versions = ProjectStore::listVersions(project, "05/05/2024 12:00");
    // There is no Versioni folder yet, so only the original is listed.
    QCOMPARE(versions.size(), 1); // no "Versioni" folder
    QCOMPARE(versions.at(0).name, QStringLiteral("Originale"));
    QCOMPARE(versions.at(0).folder, project + "/Originale");
    // Originale has no version.json, so it shows the save time passed in.
    QCOMPARE(versions.at(0).savedAt, QStringLiteral("05/05/2024 12:00"));

    QVERIFY(writeFile(project + "/Versioni/Stage 1_2/firmware.bin", "a"));
    QVERIFY(writeFile(project + "/Versioni/Stage 1_2/version.json",
                      "{\"name\": \"Stage 1/2\", \"savedAt\": \"06/05/2024 08:30\", \"modified\": true}"));
    QVERIFY(writeFile(project + "/Versioni/NoName/firmware.bin", "b"));
    QVERIFY(writeFile(project + "/Versioni/NoName/version.json", "{\"name\": \"\", \"savedAt\": \"07/05/2024\"}"));
    QVERIFY(writeFile(project + "/Versioni/Damaged/firmware.bin", "c"));
    QVERIFY(writeFile(project + "/Versioni/Damaged/version.json", "not json"));
    // NoImage has a record but no firmware.bin.
    QVERIFY(writeFile(project + "/Versioni/NoImage/version.json", "{\"name\": \"Senza immagine\"}"));
    QVERIFY(writeFile(project + "/Versioni/Bare/firmware.bin", "d"));

    versions = ProjectStore::listVersions(project, "05/05/2024 12:00");
    QStringList names;
    QStringList times;
    for (const ProjectVersion& version : versions) {
        names << version.name;
        times << version.savedAt;
    }
    // Originale comes first, then the versions in folder-name order. A version whose record is
    // damaged, missing or gives an empty name shows its folder name, and NoImage, without an
    // image, is not listed.
    QCOMPARE(names, (QStringList{"Originale", "Bare", "Damaged", "NoName", "Stage 1/2"}));
    // Only a readable record gives a time; its text is shown as written, even without an hour.
    QCOMPARE(times, (QStringList{"05/05/2024 12:00", "", "", "07/05/2024", "06/05/2024 08:30"}));
    QCOMPARE(versions.at(4).folder, project + "/Versioni/Stage 1_2");
}

void TestProjectStore::newProjectFolder()
{
    QTemporaryDir dir;
    const QString root = dir.filePath("Projects");
    const QByteArray original = countingBytes(512);
    const QString sha = ProjectStore::sha256Hex(original);

    // Nothing there yet.
    QCOMPARE(ProjectStore::newProjectFolder(root, "golf.bin"), root + "/golf");
    // An empty folder.
    QVERIFY(QDir().mkpath(root + "/golf"));
    // An empty folder still counts as free and is taken.
    QCOMPARE(ProjectStore::newProjectFolder(root, "golf.bin"), root + "/golf");
    // A project already there is never taken over, not even one of the same
    // original (the same file imported again is a project of its own).
    QVERIFY(writeFile(root + "/golf/project.json", projectJson(sha.toLatin1())));
    // A taken name gets a suffix counting up from (2); golf.ori below ends at golf (3) because
    // golf and golf (2) both hold projects.
    QCOMPARE(ProjectStore::newProjectFolder(root, "golf.bin"), root + "/golf (2)");
    QVERIFY(writeFile(root + "/golf (2)/project.json", projectJson(ProjectStore::sha256Hex("other").toLatin1())));
    QCOMPARE(ProjectStore::newProjectFolder(root, "golf.ori"), root + "/golf (3)");

    // A folder of something else, a damaged record, a file: the next free name.
    QVERIFY(writeFile(root + "/polo/notes.txt", "mine"));
    QCOMPARE(ProjectStore::newProjectFolder(root, "polo.bin"), root + "/polo (2)");
    QVERIFY(writeFile(root + "/polo (2)/project.json", "{damaged"));
    QCOMPARE(ProjectStore::newProjectFolder(root, "polo.bin"), root + "/polo (3)");
    QVERIFY(writeFile(root + "/fiat", "a file"));
    QCOMPARE(ProjectStore::newProjectFolder(root, "fiat.ori"), root + "/fiat (2)");
    // A hidden file is something too.
    QVERIFY(writeFile(root + "/seat/.keep", ""));
    QCOMPARE(ProjectStore::newProjectFolder(root, "seat.bin"), root + "/seat (2)");
}

void TestProjectStore::hiddenFoldersAreListed()
{
    // Work saved before folder names were kept from starting with a dot.
    QTemporaryDir dir;
    const QString root = dir.filePath("Projects");
    const QByteArray image = countingBytes(64);
    const QString hidden = root + "/.hidden";
    QVERIFY(writeFile(hidden + "/project.json", projectJson(ProjectStore::sha256Hex(image).toLatin1(), "Audi")));
    QVERIFY(writeFile(hidden + "/Originale/firmware.bin", image));
    QVERIFY(writeFile(hidden + "/Versioni/.._escape/firmware.bin", "v"));
    QVERIFY(writeFile(hidden + "/Versioni/.._escape/version.json", "{\"name\": \"../escape\"}"));
    QVERIFY(writeFile(root + "/golf/project.json", projectJson("")));

    // Hidden folders are listed too, and a leading dot sorts before letters.
    QCOMPARE(ProjectStore::subFolders(root), (QStringList{".hidden", "golf"}));
    const QList<ProjectSummary> projects = ProjectStore::listProjects(root);
    QCOMPARE(projects.size(), 2);
    QCOMPARE(projects.at(0).path, hidden);
    QCOMPARE(projects.at(0).vehicleBrand, QStringLiteral("Audi"));

    const QList<ProjectVersion> versions = ProjectStore::listVersions(hidden, "t");
    // The version folder .._escape is listed under the display name of its record, while its
    // folder stays under Versioni.
    QCOMPARE(versions.size(), 2);
    QCOMPARE(versions.at(1).name, QStringLiteral("../escape"));
    QCOMPARE(versions.at(1).folder, hidden + "/Versioni/.._escape");

    // The import wizard meets it as the project of the same original.
    const QList<ProjectMatch> matches =
        findProjectMatches(root, ProjectStore::sha256Hex(image), image.size(), ProjectInfo(), 0);
    QCOMPARE(matches.size(), 1);
    QCOMPARE(matches.at(0).folderName, QStringLiteral(".hidden"));
    // The import search reports the project of the same image with the kind IDENTICO.
    QCOMPARE(matches.at(0).kind, QStringLiteral("IDENTICO"));
}

void TestProjectStore::replaceFolder_data()
{
    QTest::addColumn<bool>("existing"); // the folder holds an older version
    QTest::addColumn<bool>("fills");    // the new contents are written whole
    QTest::newRow("new folder") << false << true;
    QTest::newRow("replaced") << true << true;
    QTest::newRow("new folder, writing fails") << false << false;
    QTest::newRow("replaced, writing fails") << true << false;
}

void TestProjectStore::replaceFolder()
{
    QFETCH(bool, existing);
    QFETCH(bool, fills);
    // The mask is set before anything is made, so the folders of this test and the plain folder
    // are made with the same rights.
    const UsualUmask umask;
    QTemporaryDir dir;
    const QString project = dir.filePath("golf");
    const QString folder = project + "/Versioni/Stage 1";
    QVERIFY(QDir().mkpath(project));
    // What the user put into the version folder beside the saved files.
    const Files mine = {{"stray", "old"}, {".nascosto", "hidden"}, {"foto/banco.jpg", "jpg"}};
    if (existing) {
        QVERIFY(writeFile(folder + "/firmware.bin", "old image"));
        QVERIFY(writeFile(folder + "/maps.mpk", "old maps"));
        QVERIFY(writeFiles(folder, mine));
    }
    const Files before = filesBelow(folder);
    ProjectLock lock(project);
    QVERIFY(lock.tryLock(0));
    // The callback writes into the staging folder it is given and adds each file it wrote to
    // written; the test expects the folder to change only when the callback returns true.
    const bool done =
        ProjectStore::replaceFolder(lock, folder, [fills](const QString& staged, ProjectStore::WrittenFiles* written) {
            // The image goes in, then the maps fail half-way.
            if (!writeFile(staged + "/firmware.bin", "new image"))
                return false;
            written->insert("firmware.bin", "new image");
            // Without fills, the maps write is skipped and the callback fails after the image,
            // leaving a half-written staging folder.
            if (!fills || !writeFile(staged + "/maps.mpk", "new maps"))
                return false;
            written->insert("maps.mpk", "new maps");
            return true;
        });
    // The lock is given back before the checks, so its file is no longer counted among the
    // project's entries.
    lock.unlock();
    QCOMPARE(done, fills);
    if (fills) {
        const Files saved = {{"firmware.bin", "new image"}, {"maps.mpk", "new maps"}};
        // The user's own files, hidden ones and those in subfolders too, are carried into the new
        // folder, while the saved files replace the old image and maps.
        QCOMPARE(filesBelow(folder), existing ? saved + mine : saved);
        // Made like every other folder: its rights follow the umask.
        QVERIFY(QDir().mkdir(dir.filePath("plain")));
        // plain is made now under the same mask, so matching rights show that the swapped-in
        // folder was not made with rights of its own.
        QCOMPARE(QFileInfo(folder).permissions(), QFileInfo(dir.filePath("plain")).permissions());
    } else if (existing) {
        // A failed replace leaves the old folder exactly as it was.
        QCOMPARE(filesBelow(folder), before);
    } else {
        // A failed save of a new version creates no folder at all.
        QVERIFY(!QFileInfo::exists(folder));
    }
    // Nothing is left beside the project's own folders.
    QCOMPARE(entriesOf(project), (existing || fills) ? QStringList{"Versioni"} : QStringList());
}

void TestProjectStore::interruptedSaveIsSettled_data()
{
    // The states a "Salva in" leaves when the program ends between two of
    // its steps: the new contents written into the work folder ("nuova"),
    // the record naming the version, the old contents stepped aside
    // ("precedente"), the new ones in the version's place, the user's own
    // files carried over from the old contents.
    QTest::addColumn<bool>("record");     // the record naming the version is written
    QTest::addColumn<QString>("fresh");   // the new contents in the work folder: "", "partial", "whole"
    QTest::addColumn<QString>("oldIn");   // the old contents: "version", "aside", "" (a new version)
    QTest::addColumn<bool>("newInPlace"); // the new contents hold the version's name
    QTest::addColumn<QString>("mineIn");  // the user's files: "old" (with the old contents), "version", "split", ""
    QTest::addColumn<QString>("expected"); // the version afterwards: "old" or "new"
    QTest::newRow("writing the new contents") << false << "partial" << "version" << false << "old" << "old";
    QTest::newRow("new contents written") << false << "whole" << "version" << false << "old" << "old";
    // With the record and the whole new contents present, the new version wins; the two rows
    // before it, without a record, keep the old one.
    QTest::newRow("record written") << true << "whole" << "version" << false << "old" << "new";
    QTest::newRow("old contents stepped aside") << true << "whole" << "aside" << false << "old" << "new";
    QTest::newRow("new contents in place") << true << "" << "aside" << true << "old" << "new";
    QTest::newRow("user's files half carried over") << true << "" << "aside" << true << "split" << "new";
    QTest::newRow("user's files carried over") << true << "" << "aside" << true << "version" << "new";
    QTest::newRow("new version, record written") << true << "whole" << "" << false << "" << "new";
    // The record is there, but the new contents are neither in the work folder nor in place, so
    // only the old copy is left to put back.
    QTest::newRow("old copy alone") << true << "" << "aside" << false << "old" << "old";
    // An earlier editor removed a finished work folder in directory order:
    // its record could go before the old contents.
    QTest::newRow("record removed before the old contents") << false << "" << "aside" << true << "version" << "new";
    // No record and no new contents: the old copy aside is put back.
    QTest::newRow("record removed, the version gone since") << false << "" << "aside" << false << "old" << "old";
}

void TestProjectStore::interruptedSaveIsSettled()
{
    QFETCH(bool, record);
    QFETCH(QString, fresh);
    QFETCH(QString, oldIn);
    QFETCH(bool, newInPlace);
    QFETCH(QString, mineIn);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString project = emptyGolfProject(dir);
    QVERIFY(!project.isEmpty());
    const QString folder = project + "/Versioni/Stage 1";
    // A hidden work folder in the project whose name has the .salvataggio- prefix of a save.
    const QString work = project + "/.salvataggio-a1B2c3";
    const Files& oldFiles = OldStage1;
    const Files& newFiles = NewStage1;
    const Files mine = {{"note.txt", "mine"}, {"foto/banco.jpg", "jpg"}};
    // The old contents sit in the version folder, in the work folder's precedente, or nowhere for
    // a new version.
    const QString oldPlace = oldIn == "version" ? folder : oldIn == "aside" ? work + "/precedente" : QString();
    if (!oldPlace.isEmpty())
        QVERIFY(writeFiles(oldPlace, oldFiles));
    if (newInPlace)
        QVERIFY(writeFiles(folder, newFiles));
    if (fresh == "whole")
        QVERIFY(writeFiles(work + "/nuova", newFiles));
    else if (fresh == "partial")
        QVERIFY(writeFile(work + "/nuova/firmware.bin", "new im"));
    if (record)
        QVERIFY(writeFile(work + "/destinazione.json", R"({"folder": "Versioni/Stage 1"})"));
    if (mineIn == "old") {
        QVERIFY(writeFiles(oldPlace, mine));
    } else if (mineIn == "version") {
        QVERIFY(writeFiles(folder, mine));
    } else if (mineIn == "split") {
        QVERIFY(writeFile(folder + "/note.txt", "mine"));
        QVERIFY(writeFile(oldPlace + "/foto/banco.jpg", "jpg"));
    }
    QVERIFY(QFileInfo::exists(work));

    // Listing the project's versions shows the version again, whole.
    const QList<ProjectVersion> versions = ProjectStore::listVersions(project, "t");
    QCOMPARE(versions.size(), 2);
    QCOMPARE(versions.at(1).name, QStringLiteral("Stage 1"));
    QCOMPARE(versions.at(1).folder, folder);
    // The version holds one full set of files, old or new, plus the user's files wherever they
    // were found.
    QCOMPARE(filesBelow(folder), (expected == "new" ? newFiles : oldFiles) + (mineIn.isEmpty() ? Files() : mine));
    // Nothing is left behind, and a second listing changes nothing.
    QCOMPARE(entriesOf(project), (QStringList{"Originale", "Versioni", "project.json"}));
    QCOMPARE(entriesOf(project + "/Versioni"), QStringList{"Stage 1"});
    const Files settled = filesBelow(project);
    // A second listing finds nothing to settle and changes no byte.
    QCOMPARE(ProjectStore::listVersions(project, "t").size(), 2);
    QCOMPARE(filesBelow(project), settled);
}

void TestProjectStore::earlierSaveLeftoversSettled_data()
{
    // What the editor's earlier "Salva in" left when the program ended
    // part-way, in the project folder: the new files in ".salvataggio-*",
    // the old ones in ".sostituita-*/precedente".
    QTest::addColumn<bool>("copy");      // the new files in their hidden folder
    QTest::addColumn<QString>("aside");  // the old files' hidden folder: "", "empty", "old"
    QTest::addColumn<QString>("inPlace"); // what the version's folder holds: "", "old", "new"
    QTest::addColumn<QString>("expected");
    // Only the new copy was written, and the old files are still in place, so the old version
    // stays.
    QTest::newRow("new files written") << true << "" << "old" << "old";
    QTest::newRow("aside made") << true << "empty" << "old" << "old";
    // Between the two renames the version folder is missing and the old files are aside, so the
    // new copy is moved in.
    QTest::newRow("between the two renames") << true << "old" << "" << "new";
    QTest::newRow("new files in place") << false << "old" << "new" << "new";
    // With only the old files aside and nothing in place, they are put back.
    QTest::newRow("old files alone") << false << "old" << "" << "old";
}

void TestProjectStore::earlierSaveLeftoversSettled()
{
    QFETCH(bool, copy);
    QFETCH(QString, aside);
    QFETCH(QString, inPlace);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString project = emptyGolfProject(dir);
    QVERIFY(!project.isEmpty());
    const QString folder = project + "/Versioni/Stage 1";
    const Files& oldFiles = OldStage1;
    const Files& newFiles = NewStage1;
    // In these leftovers the new files sit directly in .salvataggio-*, with no nuova and no
    // record, and the old ones in a separate .sostituita-* folder.
    if (copy)
        QVERIFY(writeFiles(project + "/.salvataggio-Xy12Ab", newFiles));
    if (aside == "empty")
        QVERIFY(QDir().mkpath(project + "/.sostituita-Qw34Er"));
    else if (aside == "old")
        QVERIFY(writeFiles(project + "/.sostituita-Qw34Er/precedente", oldFiles));
    if (!inPlace.isEmpty())
        QVERIFY(writeFiles(folder, inPlace == "new" ? newFiles : oldFiles));

    const QList<ProjectVersion> versions = ProjectStore::listVersions(project, "t");
    QCOMPARE(versions.size(), 2);
    QCOMPARE(versions.at(1).folder, folder);
    QCOMPARE(filesBelow(folder), expected == "new" ? newFiles : oldFiles);
    // Both hidden folders are gone once the version is settled.
    QCOMPARE(entriesOf(project), (QStringList{"Originale", "Versioni", "project.json"}));
}

void TestProjectStore::leftoversNotOursStay()
{
    // Hidden folders that no save of this editor left as they are, and
    // records naming a folder outside the project, are never acted on.
    QTemporaryDir dir;
    const QString project = dir.filePath("golf");
    QVERIFY(writeFile(project + "/project.json", projectJson("")));
    QVERIFY(writeFile(project + "/Originale/firmware.bin", "original"));
    QVERIFY(writeFile(project + "/Versioni/Stage 1/firmware.bin", "kept"));
    QVERIFY(writeFile(dir.filePath("outside/precious.bin"), "keep"));
    // Each record's folder member leads outside the project, is an absolute path, climbs out
    // through Versioni, names the project itself, or is missing.
    const QList<QPair<QString, QByteArray>> records = {
        {".salvataggio-up", R"({"folder": "../outside"})"},
        {".salvataggio-abs", QJsonDocument(QJsonObject{{"folder", dir.filePath("outside")}}).toJson()},
        {".salvataggio-deep", R"({"folder": "Versioni/../../outside"})"},
        {".salvataggio-self", R"({"folder": "."})"},
        {".salvataggio-none", R"({"name": "Stage 1"})"},
    };
    for (const auto& work : records) {
        QVERIFY(writeFile(project + "/" + work.first + "/destinazione.json", work.second));
        QVERIFY(writeFile(project + "/" + work.first + "/nuova/firmware.bin", "new"));
        QVERIFY(writeFile(project + "/" + work.first + "/precedente/firmware.bin", "old"));
    }
    // Someone else's hidden folder, and one of ours without a record but with more than new contents.
    QVERIFY(writeFile(project + "/.altro/nuova/firmware.bin", "x"));
    QVERIFY(writeFile(project + "/.salvataggio-strano/firmware.bin", "x"));
    // A "Versioni" that leads elsewhere through a link.
    QVERIFY(writeFile(dir.filePath("elsewhere/Versioni/keep.txt"), "keep"));
    // Linked is a link inside the project to a Versioni elsewhere, so a record naming Linked/Stage
    // 9 resolves outside the project; those rows exist only where links can be made.
    const bool links = QFile::link(dir.filePath("elsewhere/Versioni"), project + "/Linked");
    if (links) {
        QVERIFY(writeFile(project + "/.salvataggio-link/destinazione.json", R"({"folder": "Linked/Stage 9"})"));
        QVERIFY(writeFile(project + "/.salvataggio-link/nuova/firmware.bin", "new"));
    }
    // The snapshot covers the whole temporary tree, including the folders outside the project.
    const Files before = filesBelow(dir.path());

    // The listing still shows Originale and Stage 1, while every leftover, inside and outside,
    // stays byte for byte.
    QCOMPARE(ProjectStore::listVersions(project, "t").size(), 2);
    QCOMPARE(filesBelow(dir.path()), before);
    QVERIFY(!QFileInfo::exists(dir.filePath("elsewhere/Versioni/Stage 9")));
}

void TestProjectStore::holdsProject_data()
{
    // Images by name: "mine" (the document's original), "other" (another
    // image of the same size), "small" (another size); "" for none.
    QTest::addColumn<QString>("originalFile"); // "Originale/firmware.bin"
    QTest::addColumn<QString>("digestOf");     // project.json's "originalSha256"; "unnamed": a record without it
    QTest::addColumn<QString>("ownImage");     // "firmware.bin" of the project folder (format 1)
    QTest::addColumn<bool>("holds");
    QTest::newRow("the same original") << "mine" << "mine" << "" << true;
    QTest::newRow("another original of the same size") << "other" << "other" << "" << false;
    // A record naming the document's digest is not enough when Originale holds a different image.
    QTest::newRow("another original, the record naming mine") << "small" << "mine" << "" << false;
    // Before Originale is written, the record's digest alone decides.
    QTest::newRow("original not written yet") << "" << "mine" << "" << true;
    QTest::newRow("original not written yet, another's record") << "" << "other" << "" << false;
    // A record without a digest falls back to firmware.bin in the project folder itself.
    QTest::newRow("older project of mine") << "" << "unnamed" << "mine" << true;
    QTest::newRow("older project of another image") << "" << "unnamed" << "other" << false;
    // A folder with nothing in it holds no one's project.
    QTest::newRow("empty folder") << "" << "" << "" << false;
}

void TestProjectStore::holdsProject()
{
    QFETCH(QString, originalFile);
    QFETCH(QString, digestOf);
    QFETCH(QString, ownImage);
    QFETCH(bool, holds);
    const QByteArray mine = countingBytes(4096, 3);
    QByteArray other = mine;
    // Flipping the low bit of one byte gives an image of the same size as mine with another
    // digest.
    other[4000] = char(other[4000] ^ 1);
    const QMap<QString, QByteArray> images = {{"mine", mine}, {"other", other}, {"small", countingBytes(64)}};
    QTemporaryDir dir;
    const QString project = dir.filePath("polo");
    QVERIFY(QDir().mkpath(project));
    if (!originalFile.isEmpty())
        QVERIFY(writeFile(project + "/Originale/firmware.bin", images.value(originalFile)));
    if (!digestOf.isEmpty()) {
        QJsonObject record;
        if (images.contains(digestOf)) {
            // The record holds a digest only for a known image name; for unnamed an empty object
            // is written.
            record.insert("originalSha256", ProjectStore::sha256Hex(images.value(digestOf)));
            record.insert("projectFormat", 2);
        }
        QVERIFY(writeFile(project + "/project.json", QJsonDocument(record).toJson()));
    }
    if (!ownImage.isEmpty())
        QVERIFY(writeFile(project + "/firmware.bin", images.value(ownImage)));
    QCOMPARE(ProjectStore::holdsProject(project, mine), holds);
    // A folder that does not exist holds no project.
    QVERIFY(!ProjectStore::holdsProject(dir.filePath("gone"), mine));
}

void TestProjectStore::killedSaveIsSettled_data()
{
    // Another editor saving "Stage 1" is killed as it reaches a step; its
    // lock and half-done work stay behind.
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("existing"); // "Stage 1" was saved before, with the user's note in it
    QTest::addColumn<QString>("after"); // what the next listing shows: "old", "A" (the killed save's) or "none"
    // The steps in save order with what a listing shows after a kill at each: up to VersionRecord
    // the old version, from SwapRecord on the killed save's.
    const QList<QPair<Step, QString>> steps = {
        {Step::Image, "old"},      {Step::Maps, "old"},       {Step::VersionRecord, "old"},
        {Step::SwapRecord, "A"},   {Step::OldAside, "A"},     {Step::NewInPlace, "A"},
        {Step::CarriedOver, "A"},  {Step::OldDropped, "A"},   {Step::Done, "A"}};
    for (const auto& step : steps) {
        QTest::addRow("killed at step %d", int(step.first)) << int(step.first) << true << step.second;
        // OldAside, CarriedOver and OldDropped get no row for a new version. For a new version, a
        // kill that would have left the old one leaves no version at all.
        if (step.first != Step::OldAside && step.first != Step::CarriedOver && step.first != Step::OldDropped)
            QTest::addRow("new version, killed at step %d", int(step.first))
                << int(step.first) << false << (step.second == "old" ? QStringLiteral("none") : step.second);
    }
}

void TestProjectStore::killedSaveIsSettled()
{
    QFETCH(int, step);
    QFETCH(bool, existing);
    QFETCH(QString, after);
    const Files mine = existing ? Files{{"note.txt", "mine"}} : Files();
    // Two copies of the project, the other editor killed at the same step in both.
    QTemporaryDir dir;
    QStringList projects;
    // Both copies get the same kill: golf is settled by a listing, and polo by a save of this
    // editor.
    for (const QString name : {"golf", "polo"}) {
        const QString project = dir.filePath(name);
        QVERIFY(writeFile(project + "/project.json", projectJson("")));
        QVERIFY(writeFile(project + "/Originale/firmware.bin", "original"));
        QVERIFY(QDir().mkpath(project + "/Versioni"));
        if (existing)
            QVERIFY(writeFiles(project + "/Versioni/Stage 1", OldStage1 + mine));
        OtherEditorSave killed(project, project + "/Versioni/Stage 1", EditorA.image, "Stage 1", EditorA.mapName);
        // The killed editor's lock file must still be in the project.
        QVERIFY(killed.killAt(Step(step)));
        QVERIFY(QFileInfo::exists(project + "/" + ProjectLock::FileName));
        projects << project;
    }

    // The next listing shows the version whole, old or new, with the user's
    // note, and nothing hidden is left.
    const QString listed = projects.at(0);
    const QList<ProjectVersion> versions = ProjectStore::listVersions(listed, "t");
    // The killed save never reached its record, so no version remains and Versioni is empty.
    if (after == "none") {
        QCOMPARE(versions.size(), 1);
        QCOMPARE(entriesOf(listed + "/Versioni"), QStringList());
        QCOMPARE(entriesOf(listed), (QStringList{"Originale", "Versioni", "project.json"}));
    } else {
        QCOMPARE(versions.size(), 2);
        QVERIFY(holdsStage1(listed, after, mine));
    }

    // A save by this editor, once the killed one is gone, is never undone by
    // a later listing replaying the killed save.
    const QString saved = projects.at(1);
    // The save must take over the lock the killed editor left and write B's version. The listing
    // that follows must not replay A's half-done save over it.
    QVERIFY(saveStage1(saved, EditorB));
    QVERIFY(holdsStage1(saved, "B", mine));
    QCOMPARE(ProjectStore::listVersions(saved, "t").size(), 2);
    QVERIFY(holdsStage1(saved, "B", mine));
}

void TestProjectStore::anotherEditorActsDuringASave_data()
{
    // Another editor (a process of its own) saving "Stage 1" stops at a
    // step, holding the project's lock; this editor lists the project or
    // saves "Stage 1" too just then.
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("action"); // "listing" or "save"
    QTest::addColumn<bool>("existing");
    const QList<Step> steps = {Step::Image,    Step::Maps,        Step::VersionRecord, Step::SwapRecord,
                               Step::OldAside, Step::NewInPlace, Step::CarriedOver,   Step::OldDropped,
                               Step::Done};
    for (const Step step : steps) {
        for (const QString action : {"listing", "save"}) {
            QTest::addRow("%s at step %d", qPrintable(action), int(step)) << int(step) << action << true;
            // New-version rows are added only at Image, SwapRecord and NewInPlace.
            if (step == Step::Image || step == Step::SwapRecord || step == Step::NewInPlace)
                QTest::addRow("new version, %s at step %d", qPrintable(action), int(step))
                    << int(step) << action << false;
        }
    }
}

void TestProjectStore::anotherEditorActsDuringASave()
{
    QFETCH(int, step);
    QFETCH(QString, action);
    QFETCH(bool, existing);
    const Files mine = existing ? Files{{"note.txt", "mine"}} : Files();
    QTemporaryDir dir;
    const QString project = emptyGolfProject(dir);
    QVERIFY(!project.isEmpty());
    if (existing)
        QVERIFY(writeFiles(project + "/Versioni/Stage 1", OldStage1 + mine));

    OtherEditorSave other(project, project + "/Versioni/Stage 1", EditorA.image, "Stage 1", EditorA.mapName);
    QVERIFY(other.pauseAt(Step(step)));
    if (action == "listing") {
        // Nothing of the live save is touched, and it goes on to its end.
        const Files during = filesBelow(project);
        // While the live editor holds the lock, finishInterruptedSaves reports nothing settled,
        // and neither it nor the listing changes a file.
        const bool settled = ProjectStore::finishInterruptedSaves(project);
        ProjectStore::listVersions(project, "t");
        QCOMPARE(filesBelow(project), during);
        QVERIFY(!settled);
        // The paused save is let go on to its end, and its result must be 0.
        QCOMPARE(other.resume(), 0);
        QVERIFY(holdsStage1(project, "A", mine));
    } else {
        // This editor's save waits for the other one and lands after it.
        other.goOn();
        ProjectLock lock(project);
        QVERIFY(lock.tryLock(ProjectLock::WriterWait));
        // The lock is given back at once, because saveStage1 takes it with a single try.
        lock.unlock();
        QCOMPARE(other.finish(), 0);
        QVERIFY(saveStage1(project, EditorB));
        QVERIFY(holdsStage1(project, "B", mine));
    }
    // Whichever path a row took, a later listing finds nothing to settle and keeps the last save.
    QCOMPARE(ProjectStore::listVersions(project, "t").size(), 2);
    QVERIFY(holdsStage1(project, action == "listing" ? "A" : "B", mine));
}

void TestProjectStore::projectFolderOfASave()
{
    QTemporaryDir dir;
    const QString root = dir.filePath("Projects");
    const QByteArray original = countingBytes(512);
    const auto folderOf = [&](const QString& current) {
        // The lock picked for a save of golf.bin with this original; a null or unlocked lock shows
        // as (none).
        const std::unique_ptr<ProjectLock> lock = ProjectSave::lockProjectFolder(root, current, "golf.bin", original);
        // The lock lives only inside the lambda, so it is given up before the next call, as the
        // check on the lock file shows.
        return lock && lock->isLocked() ? lock->projectFolder() : QStringLiteral("(none)");
    };
    // A new document takes the folder named after its file.
    QCOMPARE(folderOf(QString()), root + "/golf");
    QVERIFY(!QFileInfo::exists(root + "/golf/" + ProjectLock::FileName));
    // Its own project, while it holds it.
    QVERIFY(writeFile(root + "/golf/Originale/firmware.bin", original));
    // The document's own folder is kept while its Originale holds the same image, and a new
    // document beside it gets golf (2).
    QCOMPARE(folderOf(root + "/golf"), root + "/golf");
    QCOMPARE(folderOf(QString()), root + "/golf (2)");
    // Its folder taken by the project of another image meanwhile: a new folder.
    QVERIFY(writeFile(root + "/polo/Originale/firmware.bin", "another image"));
    // polo now holds another image, so a save whose current folder is polo goes to the next free
    // golf name.
    QCOMPARE(folderOf(root + "/polo"), root + "/golf (2)");
    // A folder left holding only the lock of an editor that ended: taken.
    QVERIFY(QDir().mkpath(root + "/golf (2)"));
    {
        // A killed editor leaves its lock file in golf (2); everything else there is removed, so
        // only that lock remains.
        OtherEditorSave killed(root + "/golf (2)", root + "/golf (2)/Versioni/X", "x", "X", "M");
        QVERIFY(killed.killAt(Step::Image));
    }
    for (const QString& name : entriesOf(root + "/golf (2)")) {
        if (name != ProjectLock::FileName)
            QVERIFY(ProjectStore::removeFolder(root + "/golf (2)/" + name));
    }
    QCOMPARE(entriesOf(root + "/golf (2)"), QStringList{ProjectLock::FileName});
    // A folder that holds only an ended editor's lock counts as free and is taken.
    QCOMPARE(folderOf(QString()), root + "/golf (2)");
    // One whose lock a live editor holds: this save does not go into it unasked.
    ProjectLock held(root + "/golf");
    QVERIFY(held.tryLock(0));
    ProjectLock second(root + "/golf");
    // A held lock cannot be taken a second time, even by another ProjectLock in the same process.
    QVERIFY(!second.tryLock(0));
}

void TestProjectStore::saveReportsOnlyItsOwnFiles()
{
    // Something that takes no lock (a copy tool, an editor of another kind)
    // writes into the version while the save swaps it in: the save does not
    // report success for files that are not its own.
    QTemporaryDir dir;
    const QString project = emptyGolfProject(dir);
    QVERIFY(!project.isEmpty());
    QVERIFY(writeFiles(project + "/Versioni/Stage 1", OldStage1));
    // The hook runs at each save step in this process; at NewInPlace it overwrites the image, as a
    // writer that takes no lock would.
    ProjectStore::setStepHook([&](Step step) {
        if (step == Step::NewInPlace)
            QVERIFY(writeFile(project + "/Versioni/Stage 1/firmware.bin", "someone else's"));
    });
    const bool saved = saveStage1(project, EditorA);
    // The hook is cleared before the check, so it cannot reach later tests.
    ProjectStore::setStepHook({});
    QVERIFY(!saved);
}

void TestProjectStore::lockLeftBehind_data()
{
    // A project's lock file and its age; whether another editor takes the
    // lock at once (a listing does not wait).
    QTest::addColumn<QString>("holder"); // LeftBehindLock's kinds, "live editor" or "ended editor" (of this computer)
    QTest::addColumn<int>("minutes");    // the lock file's age; negative: ahead of this computer's clock
    QTest::addColumn<bool>("taken");
    // For each kind of lock this computer cannot check, age alone decides: at 4 minutes the lock
    // is kept, at 6 minutes or a day it is taken.
    for (const QString kind : {"empty", "garbled", "another computer", "this name, another machine"}) {
        QTest::addRow("%s, just made", qPrintable(kind)) << kind << 0 << false;
        QTest::addRow("%s, 4 minutes old", qPrintable(kind)) << kind << 4 << false;
        QTest::addRow("%s, 6 minutes old", qPrintable(kind)) << kind << 6 << true;
        QTest::addRow("%s, a day old", qPrintable(kind)) << kind << 24 * 60 << true;
        // Dated ahead of this clock: maybe a save under way on a computer
        // whose clock is ahead; it counts from its own time on.
        QTest::addRow("%s, an hour ahead", qPrintable(kind)) << kind << -60 << false;
    }
    // A live editor's lock is not taken, even when its file is a day old.
    QTest::newRow("live editor, just made") << "live editor" << 0 << false;
    QTest::newRow("live editor, a day old") << "live editor" << 24 * 60 << false;
    // The lock of an ended process of this computer is taken at once, with no wait for its age.
    QTest::newRow("ended editor, just made") << "ended editor" << 0 << true;
    // This computer under another name since: its holder (this test) is
    // alive, so never taken; and one left before this computer last started.
    QTest::newRow("this computer, another name, a day old") << "this computer, another name" << 24 * 60 << false;
    QTest::newRow("this computer, before a restart, just made") << "this computer, before a restart" << 0 << true;
}

void TestProjectStore::lockLeftBehind()
{
    QFETCH(QString, holder);
    QFETCH(int, minutes);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    const QString project = emptyGolfProject(dir);
    QVERIFY(!project.isEmpty());
    const QString lockFile = project + "/" + ProjectLock::FileName;
    // Minutes to milliseconds: 6 minutes give 360000, and -60 gives a time one hour ahead.
    const qint64 age = qint64(minutes) * 60 * 1000;
    OtherEditorSave other(project, project + "/Versioni/Stage 1", EditorA.image, "Stage 1", EditorA.mapName);
    if (holder == "live editor") {
        QVERIFY(other.pauseAt(Step::Image));
        // The lock file the other editor made is dated back by the row's age.
        QVERIFY(LeftBehindLock::age(lockFile, age));
    } else if (holder == "ended editor") {
        QVERIFY(other.killAt(Step::Image));
        QVERIFY(LeftBehindLock::age(lockFile, age));
    } else {
        // Kinds told by machine id cannot be made on a computer without one, so those rows skip.
        if (QSysInfo::machineUniqueId().isEmpty() && LeftBehindLock::toldByMachineId(holder))
            QSKIP("This computer has no machine id: its locks are told by name alone.");
        // Leaves a lock file of the given kind and age, with no running process behind it.
        QVERIFY(LeftBehindLock::leave(project, holder, age));
    }

    ProjectLock lock(project);
    QCOMPARE(lock.tryLock(0), taken);
    if (taken) {
        // The lock file is this editor's own now, and goes when it is given back.
        qint64 pid = 0;
        QString host;
        QString application;
        // QLockFile reads back the process id recorded in the file, which must now be this
        // process's.
        QVERIFY(QLockFile(lockFile).getLockInfo(&pid, &host, &application));
        QCOMPARE(pid, QCoreApplication::applicationPid());
        lock.unlock();
        // Giving the lock back removes its file.
        QVERIFY(!QFileInfo::exists(lockFile));
    } else {
        QVERIFY(QFileInfo::exists(lockFile));
    }
    if (holder == "live editor") {
        // The live editor's save goes on to its end.
        QCOMPARE(other.resume(), 0);
        QVERIFY(holdsStage1(project, "A", {}));
    }
}

// Builds a main that runs every test slot of the class with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestProjectStore)
#include "tst_projectstore.moc"
