/*
 * Tests the firmware import flow in four layers. sameIdentityValue() compares identity values, and
 * findProjectMatches() searches a projects root whose folders hold project.json and an original
 * image. prepareFirmwareImport() hashes an image and fills ProjectInfo, ImportWizard is the
 * three-page dialog, and runFirmwareImportWizard() chains preparation and dialog through
 * FakePrompts. Helpers write project folders to disk and build preparations and matches, so each
 * test controls every record the search reads. initTestCase() must run first: it points
 * defaultProjectsRoot() at a folder private to this run, which runOpensProject() fills and
 * cleanupTestCase() removes.
 */
#include "firmware/Firmware.h"
#include "projects/ImportPreparation.h"
#include "projects/ImportWizard.h"
#include "projects/ProjectMatch.h"
#include "support/FakePrompts.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

Firmware imageOf(const QByteArray& bytes)
{
    Firmware firmware;
    firmware.setData(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return firmware;
}

// A saved project folder: "project.json" with `record` (or the raw text
// `rawRecord` when not empty) and, when `original` is given, "Originale/firmware.bin".
bool writeProject(const QString& root, const QString& name, const QJsonObject& record,
                  const QByteArray* original, const QByteArray& rawRecord = QByteArray())
{
    const QString folder = root + QLatin1Char('/') + name;
    // A non-empty raw text replaces the JSON record, which lets a test store records that are
    // malformed.
    const QByteArray text = rawRecord.isEmpty() ? QJsonDocument(record).toJson() : rawRecord;
    if (!writeFile(folder + QLatin1String("/project.json"), text))
        return false;
    // Without an original only project.json is written; with one, a failed write of the image
    // makes the whole call fail.
    return !original || writeFile(folder + QLatin1String("/Originale/firmware.bin"), *original);
}

QJsonObject record(std::initializer_list<std::pair<const char*, QJsonValue>> members)
{
    QJsonObject object;
    // A key given twice ends up with its later value, since insert replaces the earlier one.
    for (const auto& member : members)
        object.insert(QLatin1String(member.first), member.second);
    return object;
}

QStringList rowOf(const ProjectMatch& match)
{
    // Same order as the seven columns of the matches table.
    return {match.kind,     match.folderName, match.ecu,    match.software,
            match.hardware, match.customer,   match.vehicle};
}

template <typename T>
T* child(QWidget& parent, const char* name)
{
    return parent.findChild<T*>(QLatin1String(name));
}

// The label of the form row that holds `field`.
QString labelOf(QWidget* field)
{
    // Every form layout under the field's parent is asked first, then the parent's own layout; the
    // first QLabel registered for the field wins, and if there is none the result is an empty
    // string.
    QWidget* parent = field->parentWidget();
    for (QFormLayout* form : parent->findChildren<QFormLayout*>()) {
        if (auto* label = qobject_cast<QLabel*>(form->labelForField(field)))
            return label->text();
    }
    if (auto* form = qobject_cast<QFormLayout*>(parent->layout())) {
        if (auto* label = qobject_cast<QLabel*>(form->labelForField(field)))
            return label->text();
    }
    return QString();
}

ImportPreparation preparationWith(const QList<ProjectMatch>& matches = {})
{
    ImportPreparation preparation;
    // The digest of the text "image", which the file page must show unchanged.
    preparation.digest = sha256("image");
    preparation.info.ecu = QStringLiteral("EDC17C46");
    preparation.info.software = QStringLiteral("1037512345");
    preparation.info.calibration = QStringLiteral("P123ABCD");
    preparation.info.hardware = QStringLiteral("0281017000");
    preparation.info.ecuNumber = QStringLiteral("03L906018AB 1234");
    preparation.info.engineCode = QStringLiteral("CFFB");
    preparation.info.fileName = QStringLiteral("ECU.BIN");
    preparation.info.fileExtension = QStringLiteral("bin");
    // 524288 bytes, the size that the file page and the finished ProjectInfo must both report.
    preparation.info.fileSize = 524288;
    preparation.matches = matches;
    return preparation;
}

ProjectMatch matchOf(const QString& path, const QString& kind)
{
    ProjectMatch match;
    match.path = path;
    match.folderName = QFileInfo(path).fileName();
    match.ecu = QStringLiteral("EDC17C46");
    match.software = QStringLiteral("1037512345");
    match.hardware = QStringLiteral("0281017000");
    match.customer = QStringLiteral("Rossi");
    match.vehicle = QStringLiteral("VW Golf");
    match.kind = kind;
    return match;
}

// Object names of the project page's twelve edits, in the same order as fieldsOf(), so index i
// pairs an edit with its ProjectInfo field.
const char* const FieldNames[] = {"ecuEdit",          "softwareEdit",     "calibrationEdit", "hardwareEdit",
                                  "upgradeEdit",      "ecuNumberEdit",    "engineCodeEdit",  "customerEdit",
                                  "vehicleBrandEdit", "vehicleModelEdit", "engineEdit",      "yearEdit"};

QStringList fieldsOf(const ProjectInfo& info)
{
    return {info.ecu,      info.software,     info.calibration,  info.hardware, info.upgrade, info.ecuNumber,
            info.engineCode, info.customer,   info.vehicleBrand, info.vehicleModel, info.engine, info.year};
}

} // namespace

class TestImportWizard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sameIdentity_data();
    void sameIdentity();
    void noProjectsRoot();
    void matches();
    void storedFileSize_data();
    void storedFileSize();
    void identicalThroughOriginalImage();
    void prepareFromImageAndFile();
    void prepareIntelHex();

    void dialogFrame();
    void filePage_data();
    void filePage();
    void navigation();
    void matchesPageEmpty();
    void matchesPage();
    void projectPage();
    void finishTakesTrimmedFields();
    void openSelectedProject();
    void openWithoutCurrentRowDoesNothing();
    void enterNeverCancels();
    void cancelRejects();

    void runWithoutFirmware();
    void runCancelled();
    void runFinished();
    void runOpensProject();

private:
    QString m_projectsRoot;
};

void TestImportWizard::initTestCase()
{
    // The projects root of the runs below lies in the test location, under a
    // name of this run only.
    QStandardPaths::setTestModeEnabled(true);
    // The process id makes the application name, and with it the projects root, unique to this
    // run.
    QCoreApplication::setApplicationName(QStringLiteral("tst_importwizard-%1").arg(QCoreApplication::applicationPid()));
    m_projectsRoot = defaultProjectsRoot();
    // A failed check here stops every test, so none can write into a root outside the test
    // location.
    QVERIFY(m_projectsRoot.endsWith(QLatin1String("/Projects")));
    QVERIFY(m_projectsRoot.contains(QLatin1String("tst_importwizard-")));
}

void TestImportWizard::cleanupTestCase()
{
    if (!m_projectsRoot.isEmpty())
        QDir(QFileInfo(m_projectsRoot).absolutePath()).removeRecursively();
}

void TestImportWizard::sameIdentity_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal") << "EDC17C46" << "EDC17C46" << true;
    QTest::newRow("letter case") << "edc17c46" << "EDC17C46" << true;
    // Values are compared trimmed and without regard to letter case.
    QTest::newRow("blanks around") << "  EDC17C46\t" << "EDC17C46 " << true;
    QTest::newRow("different") << "EDC17C46" << "EDC17C64" << false;
    // Empty or blank values never count as equal, not even to each other.
    QTest::newRow("both empty") << "" << "" << false;
    QTest::newRow("both blank") << "   " << " " << false;
    QTest::newRow("one empty") << "EDC17C46" << "" << false;
    // Inner blanks are kept, so "EDC 17" and "EDC17" differ.
    QTest::newRow("inner blank counts") << "EDC 17" << "EDC17" << false;
}

void TestImportWizard::sameIdentity()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(sameIdentityValue(a, b), same);
    // Both orders are checked, so the comparison must be symmetric.
    QCOMPARE(sameIdentityValue(b, a), same);
}

void TestImportWizard::noProjectsRoot()
{
    ProjectInfo info;
    info.ecu = QStringLiteral("EDC17C46");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A missing folder, an empty folder and an empty path all give no matches rather than an
    // error.
    QVERIFY(findProjectMatches(folder.filePath(QStringLiteral("missing")), sha256("x"), 1, info, 1).isEmpty());
    QVERIFY(findProjectMatches(folder.path(), sha256("x"), 1, info, 1).isEmpty()); // empty root
    QVERIFY(findProjectMatches(QString(), sha256("x"), 1, info, 1).isEmpty());
}

void TestImportWizard::matches()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString root = folder.path();
    const QByteArray image(1000, '\x5A');
    const QByteArray other(1000, '\x11');
    const QString digest = sha256(image);
    // The size compared with each stored "fileSize" is passed apart from the image's size; here
    // the two differ, 2817 against 1000.
    const qint64 fileSize = 2817; // an Intel HEX file of the image, say
    ProjectInfo info;
    info.ecu = QStringLiteral("EDC17C46");
    info.software = QStringLiteral("1037512345");
    info.hardware = QStringLiteral("0281017000");
    info.ecuNumber = QStringLiteral("03L906018AB");

    // Identical through the stored digest in capitals, whatever its data.
    QVERIFY(writeProject(root, QStringLiteral("Beta"),
                         record({{"originalSha256", digest.toUpper()},
                                 {"fileSize", 1},
                                 {"ecu", "MED9"},
                                 {"software", "s1"},
                                 {"hardware", "h1"},
                                 {"customer", "Bianchi"},
                                 {"vehicleBrand", "Audi"},
                                 {"vehicleModel", "A4"}}),
                         &other));
    // Same size, ECU family and hardware number (score 2): similar.
    QVERIFY(writeProject(root, QStringLiteral("Alpha"),
                         record({{"originalSha256", sha256(other)},
                                 {"fileSize", fileSize},
                                 {"ecu", " edc17c46 "},
                                 {"hardware", "0281017000"},
                                 {"customer", "Rossi"},
                                 {"vehicleBrand", ""},
                                 {"vehicleModel", "Golf"}}),
                         &other));
    // Same size, only the ECU family (score 1): not listed.
    QVERIFY(writeProject(root, QStringLiteral("Gamma"),
                         record({{"originalSha256", sha256(other)}, {"fileSize", fileSize}, {"ecu", "EDC17C46"}}),
                         &other));
    // Family and software the same but another size: not listed.
    QVERIFY(writeProject(root, QStringLiteral("Delta"),
                         record({{"originalSha256", sha256(other)},
                                 {"fileSize", fileSize + 1},
                                 {"ecu", "EDC17C46"},
                                 {"software", "1037512345"},
                                 {"hardware", "0281017000"}}),
                         &other));
    // Every identity value the same but the original image missing (format 1): never listed.
    QVERIFY(writeProject(root, QStringLiteral("Epsilon"),
                         record({{"originalSha256", digest}, {"fileSize", fileSize}, {"ecu", "EDC17C46"},
                                 {"software", "1037512345"}}),
                         nullptr));
    // The image lies at the top of the folder, not under Originale, so this folder still has no
    // original image.
    QVERIFY(writeFile(root + QLatin1String("/Epsilon/firmware.bin"), image));
    // A record that is no JSON object, and one that is no JSON at all.
    QVERIFY(writeProject(root, QStringLiteral("Zeta"), {}, &image, "[1, 2]"));
    QVERIFY(writeProject(root, QStringLiteral("Eta"), {}, &image, "{ not json"));
    // Identity values the same as blanks: score 0 though everything is "equal".
    QVERIFY(writeProject(root, QStringLiteral("Theta"),
                         record({{"originalSha256", sha256(other)}, {"fileSize", fileSize}, {"ecu", "  "},
                                 {"software", ""}}),
                         &other));
    // Software number and ECU part number the same, size read from a JSON number: similar.
    QVERIFY(writeProject(root, QStringLiteral("alpha2"),
                         record({{"originalSha256", sha256(other)},
                                 {"fileSize", double(fileSize)},
                                 {"software", "1037512345"},
                                 {"ecuNumber", "03l906018ab"}}),
                         &other));
    // A file among the folders is passed by.
    QVERIFY(writeFile(root + QLatin1String("/loose.json"), "{}"));

    // Scores from the records above: Alpha 2 (family and hardware), alpha2 2 (software and part
    // number), Gamma 1, Theta 0; Delta is left out for its size, and Beta is listed through its
    // digest.
    const QList<ProjectMatch> found = findProjectMatches(root, digest, image.size(), info, fileSize);
    QCOMPARE(found.size(), 3);
    // Folder-name order, case-sensitive, identical and similar mixed.
    QCOMPARE(rowOf(found.at(0)),
             (QStringList{"SIMILE", "Alpha", " edc17c46 ", "", "0281017000", "Rossi", "Golf"}));
    // The vehicle column joins brand and model with a blank: Beta shows "Audi A4", while Alpha's
    // empty brand leaves just "Golf".
    QCOMPARE(rowOf(found.at(1)), (QStringList{"IDENTICO", "Beta", "MED9", "s1", "h1", "Bianchi", "Audi A4"}));
    QCOMPARE(rowOf(found.at(2)), (QStringList{"SIMILE", "alpha2", "", "1037512345", "", "", ""}));
    // Paths are absolute, built from the root and the folder name.
    QCOMPARE(found.at(0).path, QDir(root).absoluteFilePath(QStringLiteral("Alpha")));
    QCOMPARE(found.at(1).path, QDir(root).absoluteFilePath(QStringLiteral("Beta")));

    // An image in which no identity string was found meets identical projects only.
    const QList<ProjectMatch> bare = findProjectMatches(root, digest, image.size(), ProjectInfo(), fileSize);
    // With an empty ProjectInfo every similarity score is 0, so only the digest match remains.
    QCOMPARE(bare.size(), 1);
    QCOMPARE(bare.at(0).folderName, QStringLiteral("Beta"));
}

void TestImportWizard::storedFileSize_data()
{
    // The stored "fileSize" is read as everywhere else in the store: a whole
    // number from 0 up, as a JSON number or as text; anything else is 0, as a
    // missing one is.
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<bool>("similar");
    QTest::newRow("number") << QJsonValue(2817) << qint64(2817) << true;
    QTest::newRow("other number") << QJsonValue(2818) << qint64(2817) << false;
    QTest::newRow("text") << QJsonValue(" 2817 ") << qint64(2817) << true;
    QTest::newRow("fraction") << QJsonValue(2817.5) << qint64(2817) << false;
    QTest::newRow("negative") << QJsonValue(-2817) << qint64(2817) << false;
    // A negative number is read as 0, so it matches a file size of 0.
    QTest::newRow("negative is no size") << QJsonValue(-1) << qint64(0) << true;
    QTest::newRow("negative text is no size") << QJsonValue("-1") << qint64(0) << true;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(0) << true;
    QTest::newRow("missing, real size") << QJsonValue(QJsonValue::Undefined) << qint64(2817) << false;
    // 1e300 does not fit in qint64 and is read as 0.
    QTest::newRow("beyond 64 bits") << QJsonValue(1e300) << qint64(0) << true;
}

void TestImportWizard::storedFileSize()
{
    QFETCH(QJsonValue, stored);
    QFETCH(qint64, fileSize);
    QFETCH(bool, similar);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray image(100, '\x5A');
    const QByteArray other(100, '\x11');
    // Family and hardware match in every row, a score of 2, so only the size decides whether the
    // folder is listed.
    QJsonObject saved = record({{"originalSha256", sha256(other)}, {"ecu", "EDC17C46"}, {"hardware", "0281017000"}});
    // For the undefined rows, "fileSize" is left out of the record entirely.
    if (!stored.isUndefined())
        saved.insert(QStringLiteral("fileSize"), stored);
    QVERIFY(writeProject(folder.path(), QStringLiteral("golf"), saved, &other));
    ProjectInfo info;
    info.ecu = QStringLiteral("EDC17C46");
    info.hardware = QStringLiteral("0281017000");

    // The image differs from the stored original, so a listed folder can only be SIMILE.
    const QList<ProjectMatch> found = findProjectMatches(folder.path(), sha256(image), image.size(), info, fileSize);
    QCOMPARE(found.size(), similar ? 1 : 0);
    if (similar)
        QCOMPARE(found.at(0).kind, QStringLiteral("SIMILE"));
}

void TestImportWizard::identicalThroughOriginalImage()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString root = folder.path();
    // 14 bytes that include NUL and 0xFF, so the length is given explicitly.
    const QByteArray image("\x00\x01\x02 an image \xFF", 14);
    QByteArray sameSize = image;
    // Same length with one byte changed, so a hash of this original cannot match the image's.
    sameSize[3] = 'A';
    const QByteArray longer = image + QByteArray(1, '\0');
    // No stored digest, so the original's own bytes decide; ProjectInfo is empty, so no folder
    // scores as similar.
    QVERIFY(writeProject(root, QStringLiteral("a-same"), record({{"fileSize", 99}}), &image));
    // An empty stored digest is ignored too, and the different original keeps this folder out.
    QVERIFY(writeProject(root, QStringLiteral("b-other-bytes"), record({{"originalSha256", ""}, {"fileSize", 99}}),
                         &sameSize));
    // A digest that is not a string, and an original one byte longer than the image: not
    // identical.
    QVERIFY(writeProject(root, QStringLiteral("c-longer"), record({{"originalSha256", 7}}), &longer));
    // A digest stored as a number is no digest: the image is hashed instead.
    QVERIFY(writeProject(root, QStringLiteral("d-number"), record({{"originalSha256", 12345}}), &image));

    const QList<ProjectMatch> found = findProjectMatches(root, sha256(image), image.size(), ProjectInfo(), 99);
    // Only a-same and d-number are listed, both as identical.
    QCOMPARE(found.size(), 2);
    QCOMPARE(found.at(0).folderName, QStringLiteral("a-same"));
    QCOMPARE(found.at(0).kind, QStringLiteral("IDENTICO"));
    QCOMPARE(found.at(1).folderName, QStringLiteral("d-number"));
    QCOMPARE(found.at(1).kind, QStringLiteral("IDENTICO"));
}

void TestImportWizard::prepareFromImageAndFile()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray bytes("\x00" "EDC17C46 1037512345P123ABCD 0281017000 03L906018AB 1234 CFFB\x00\xFF", 63);
    const QString path = folder.filePath(QStringLiteral("ECU.BIN"));
    QVERIFY(writeFile(path, bytes));
    Firmware firmware;
    QVERIFY(firmware.load(path.toStdString()));

    ProjectInfo given;
    given.customer = QStringLiteral("Rossi");
    given.upgrade = QStringLiteral("U1");
    // Identity fields given in advance are replaced by what the image yields, even when the image
    // yields nothing, as the upgrade shows; customer and notes are kept.
    given.ecu = QStringLiteral("replaced");
    given.notes = QStringLiteral("kept");
    // The projects root "none" does not exist, so no matches can be found.
    const ImportPreparation preparation = prepareFirmwareImport(path, firmware, given, folder.filePath("none"));
    QCOMPARE(preparation.digest, sha256(bytes));
    QCOMPARE(preparation.digest.size(), 64);
    const ProjectInfo& info = preparation.info;
    QCOMPARE(info.ecu, QStringLiteral("EDC17C46"));
    QCOMPARE(info.software, QStringLiteral("1037512345"));
    QCOMPARE(info.calibration, QStringLiteral("P123ABCD"));
    QCOMPARE(info.hardware, QStringLiteral("0281017000"));
    QCOMPARE(info.upgrade, QString());
    QCOMPARE(info.ecuNumber, QStringLiteral("03L906018AB 1234"));
    QCOMPARE(info.engineCode, QStringLiteral("CFFB"));
    QCOMPARE(info.customer, QStringLiteral("Rossi"));
    QCOMPARE(info.notes, QStringLiteral("kept"));
    QCOMPARE(info.fileName, QStringLiteral("ECU.BIN"));
    QCOMPARE(info.fileExtension, QStringLiteral("bin"));
    // fileSize is the size of the file on disk; here the file and the image are the same 63 bytes.
    QCOMPARE(info.fileSize, qint64(bytes.size()));
    QVERIFY(preparation.matches.isEmpty());

    // A file without suffix.
    const QString bare = folder.filePath(QStringLiteral("dump"));
    QVERIFY(writeFile(bare, "abc"));
    const ImportPreparation plain = prepareFirmwareImport(bare, imageOf("abc"), ProjectInfo(), QString());
    QCOMPARE(plain.info.fileName, QStringLiteral("dump"));
    QCOMPARE(plain.info.fileExtension, QString());
    // A fixed digest rather than sha256(), so the hashing is checked independently of the helper.
    QCOMPARE(plain.digest, QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

void TestImportWizard::prepareIntelHex()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Four data bytes at 0x0000 and an end record.
    const QByteArray hex(":0400000001020304F2\n:00000001FF\n");
    const QString path = folder.filePath(QStringLiteral("ecu.Hex"));
    QVERIFY(writeFile(path, hex));
    Firmware firmware;
    QVERIFY(firmware.load(path.toStdString()));
    // The hex text decodes to four bytes of image.
    QCOMPARE(firmware.size(), size_t(4));
    const ImportPreparation preparation = prepareFirmwareImport(path, firmware, ProjectInfo(), QString());
    QCOMPARE(preparation.digest, sha256(QByteArray("\x01\x02\x03\x04", 4))); // the decoded image
    QCOMPARE(preparation.info.fileSize, qint64(hex.size()));                  // the file on disk
    // The extension is lowercased: "ecu.Hex" gives "hex".
    QCOMPARE(preparation.info.fileExtension, QStringLiteral("hex"));
}

void TestImportWizard::dialogFrame()
{
    QWidget parent;
    ImportWizard wizard(QStringLiteral("/data/ECU.BIN"), preparationWith(), &parent);
    // The wizard takes the parent widget it is given.
    QCOMPARE(wizard.parentWidget(), &parent);
    QCOMPARE(wizard.windowTitle(), QStringLiteral("Importazione firmware - Torvane"));
    QCOMPARE(wizard.size(), QSize(760, 610));
    QVERIFY(wizard.testAttribute(Qt::WA_AlwaysShowToolTips));
    auto* heading = child<QLabel>(wizard, "headingLabel");
    QCOMPARE(heading->text(), QStringLiteral("IMPORTAZIONE FIRMWARE"));
    QCOMPARE(heading->alignment(), Qt::AlignCenter);
    QCOMPARE(heading->styleSheet(),
             QStringLiteral("QLabel { color: #269653; font-size: 19px; font-weight: 700; padding: 8px;}"));
    auto* step = child<QLabel>(wizard, "stepLabel");
    QCOMPARE(step->text(), QStringLiteral("Passaggio 1 di 3"));
    QCOMPARE(step->styleSheet(), QStringLiteral("QLabel { color: #666; padding-bottom: 6px;}"));

    // The button row: "Annulla", a stretch, "Indietro", "Avanti", "IMPORTA FIRMWARE".
    QStringList texts;
    // The button row is the last item in the dialog's layout.
    auto* row = qobject_cast<QHBoxLayout*>(wizard.layout()->itemAt(wizard.layout()->count() - 1)->layout());
    QVERIFY(row);
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* item = row->itemAt(i);
        // A layout item without a widget, the stretch, is written as "|".
        texts << (item->widget() ? qobject_cast<QPushButton*>(item->widget())->text() : QStringLiteral("|"));
    }
    QCOMPARE(texts, (QStringList{"Annulla", "|", "Indietro", "Avanti", "IMPORTA FIRMWARE"}));

    // A new wizard starts on page 0, where the only way to move is "Avanti".
    QCOMPARE(wizard.currentPage(), 0);
    QVERIFY(!child<QPushButton>(wizard, "backButton")->isEnabled());
    QVERIFY(!child<QPushButton>(wizard, "nextButton")->isHidden());
    QVERIFY(child<QPushButton>(wizard, "importButton")->isHidden());

    const QStringList headings = {"Informazioni file", "Progetti uguali o simili",
                                  "Identificazione ECU e dati progetto"};
    auto* pages = child<QStackedWidget>(wizard, "pageStack");
    QCOMPARE(pages->count(), 3);
    for (int i = 0; i < 3; ++i) {
        // Each page's heading is the first item of its layout.
        auto* label = qobject_cast<QLabel*>(pages->widget(i)->layout()->itemAt(0)->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), headings.at(i));
        QCOMPARE(label->styleSheet(), QStringLiteral("font-size: 17px; font-weight: 600;"));
    }
}

void TestImportWizard::filePage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("length");
    // The extension is shown with its dot and its original case; the length is given in bytes, in
    // KB (÷1024, one decimal) and in MB (÷1048576, two decimals), so 524288 gives 512.0 KB and
    // 0.50 MB.
    QTest::newRow("capitals") << "/data/ECU.BIN" << qint64(524288) << ".BIN"
                              << "524288 byte  (512.0 KB / 0.50 MB)";
    // Only the last suffix counts; 4147468 bytes give 4050.3 KB and 3.96 MB.
    QTest::newRow("several dots") << "/data/golf.stage.ori" << qint64(4147468) << ".ori"
                                  << "4147468 byte  (4050.3 KB / 3.96 MB)";
    // A path without a suffix shows a placeholder text instead of an extension.
    QTest::newRow("no suffix") << "/data/dump" << qint64(0) << "(nessuna estensione)"
                               << "0 byte  (0.0 KB / 0.00 MB)";
    QTest::newRow("8 MB") << "C:/dumps/full.bin" << qint64(8388608) << ".bin"
                          << "8388608 byte  (8192.0 KB / 8.00 MB)";
}

void TestImportWizard::filePage()
{
    QFETCH(QString, path);
    QFETCH(qint64, size);
    QFETCH(QString, extension);
    QFETCH(QString, length);
    ImportPreparation preparation = preparationWith();
    preparation.info.fileName = QFileInfo(path).fileName();
    preparation.info.fileSize = size;
    ImportWizard wizard(path, preparation);

    QWidget* page = child<QStackedWidget>(wizard, "pageStack")->widget(0);
    QStringList labels;
    for (QLabel* label : page->findChildren<QLabel*>())
        labels << label->text();
    QVERIFY(labels.contains(QStringLiteral(
        "Il firmware è stato riconosciuto come file binario. Controlla le informazioni prima di continuare.")));

    const QList<std::pair<const char*, QString>> rows = {{"fileNameEdit", QFileInfo(path).fileName()},
                                                         {"fileTypeEdit", "File binario / Firmware ECU"},
                                                         {"extensionEdit", extension},
                                                         {"lengthEdit", length},
                                                         {"digestEdit", sha256("image")}};
    const QStringList rowLabels = {"Nome file:", "Tipo:", "Estensione:", "Lunghezza:", "SHA-256:"};
    for (int i = 0; i < rows.size(); ++i) {
        auto* edit = child<QLineEdit>(wizard, rows.at(i).first);
        QVERIFY2(edit, rows.at(i).first);
        // Each row must sit on the first page, be read-only and carry its label.
        QCOMPARE(edit->parentWidget(), page);
        QCOMPARE(edit->text(), rows.at(i).second);
        QVERIFY(edit->isReadOnly());
        QCOMPARE(labelOf(edit), rowLabels.at(i));
    }
}

void TestImportWizard::navigation()
{
    ImportWizard wizard(QStringLiteral("/data/ECU.BIN"), preparationWith());
    auto* step = child<QLabel>(wizard, "stepLabel");
    auto* back = child<QPushButton>(wizard, "backButton");
    auto* next = child<QPushButton>(wizard, "nextButton");
    auto* import = child<QPushButton>(wizard, "importButton");
    // check() ties together the page index, the stack, the step text and the buttons: back is
    // enabled from page 1 on, while next is hidden and import shown only on page 2.
    const auto check = [&](int page) {
        QCOMPARE(wizard.currentPage(), page);
        QCOMPARE(child<QStackedWidget>(wizard, "pageStack")->currentIndex(), page);
        QCOMPARE(step->text(), QStringLiteral("Passaggio %1 di 3").arg(page + 1));
        QCOMPARE(back->isEnabled(), page >= 1);
        QCOMPARE(next->isHidden(), page == 2);
        QCOMPARE(import->isHidden(), page != 2);
    };

    wizard.wizardPreviousPage(); // not past the first page
    check(0);
    next->click();
    check(1);
    next->click();
    check(2);
    wizard.wizardNextPage(); // not past the last page
    check(2);
    back->click();
    check(1);
    back->click();
    check(0);
    // No navigation showed or accepted the dialog, so its result is still QDialog's initial
    // Rejected.
    QVERIFY(!wizard.isVisible());
    QCOMPARE(wizard.result(), int(QDialog::Rejected));
}

void TestImportWizard::matchesPageEmpty()
{
    ImportWizard wizard(QStringLiteral("/data/ECU.BIN"), preparationWith());
    QCOMPARE(child<QLabel>(wizard, "matchesText")->text(),
             QStringLiteral("Non sono stati trovati progetti uguali o simili già salvati."));
    QVERIFY(child<QLabel>(wizard, "matchesText")->wordWrap());
    auto* table = child<QTableWidget>(wizard, "matchesTable");
    QCOMPARE(table->rowCount(), 0);
    // The table keeps its seven columns even with no rows.
    QCOMPARE(table->columnCount(), 7);
    // With nothing to open, the open button is disabled.
    QVERIFY(!child<QPushButton>(wizard, "openProjectButton")->isEnabled());
}

void TestImportWizard::matchesPage()
{
    const QList<ProjectMatch> matches = {matchOf(QStringLiteral("/p/Alpha"), QStringLiteral("SIMILE")),
                                         matchOf(QStringLiteral("/p/Beta"), QStringLiteral("IDENTICO"))};
    ImportWizard wizard(QStringLiteral("/data/ECU.BIN"), preparationWith(matches));
    QCOMPARE(child<QLabel>(wizard, "matchesText")->text(),
             QStringLiteral("Sono stati trovati progetti già presenti. Puoi aprire quello selezionato oppure "
                            "ignorare la corrispondenza e continuare con una nuova importazione."));
    auto* table = child<QTableWidget>(wizard, "matchesTable");
    QStringList headers;
    for (int column = 0; column < table->columnCount(); ++column)
        headers << table->horizontalHeaderItem(column)->text();
    QCOMPARE(headers, (QStringList{"Corrispondenza", "Progetto", "ECU", "Software", "Hardware", "Cliente", "Veicolo"}));
    QCOMPARE(table->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        QStringList cells;
        for (int column = 0; column < 7; ++column)
            cells << table->item(row, column)->text();
        // Rows keep the order they are given in; they are not sorted by kind.
        QCOMPARE(cells, rowOf(matches.at(row)));
        // Column 0 carries each project's path under Qt::UserRole.
        QCOMPARE(table->item(row, 0)->data(Qt::UserRole).toString(), matches.at(row).path);
        QVERIFY(!(table->item(row, 3)->flags() & Qt::ItemIsEditable));
    }
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(table->horizontalHeader()->stretchLastSection());
    // The first row is current and selected as soon as the page is built.
    QCOMPARE(table->currentRow(), 0);
    QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(table->selectionModel()->selectedRows().at(0).row(), 0);

    auto* open = child<QPushButton>(wizard, "openProjectButton");
    QCOMPARE(open->text(), QStringLiteral("INTERROMPI IMPORTAZIONE E APRI IL PROGETTO SELEZIONATO"));
    QVERIFY(open->isEnabled());
    QCOMPARE(open->styleSheet(), QStringLiteral("QPushButton { background-color: #269653; color: white; border: "
                                                "none; border-radius: 4px; padding: 9px 16px; font-weight: 600;}"));
}

void TestImportWizard::projectPage()
{
    ImportPreparation preparation = preparationWith();
    preparation.info.upgrade = QStringLiteral("U2");
    // Customer and vehicle fields start empty whatever the record holds.
    preparation.info.customer = QStringLiteral("Rossi");
    preparation.info.year = QStringLiteral("2009");
    ImportWizard wizard(QStringLiteral("/data/ECU.BIN"), preparation);
    const QStringList labels = {"ECU:",         "Software:", "Calibration:", "Hardware:", "Upgrade:",
                                "ECU Number:",  "Codice motore:", "Cliente:", "Marca:",    "Modello:",
                                "Motore:",      "Anno:"};
    // Identity fields come from the preparation, upgrade included; customer, vehicle, engine and
    // year are empty.
    const QStringList initial = {"EDC17C46", "1037512345", "P123ABCD", "0281017000", "U2", "03L906018AB 1234",
                                 "CFFB",     "",           "",         "",           "",   ""};
    for (int i = 0; i < 12; ++i) {
        auto* edit = child<QLineEdit>(wizard, FieldNames[i]);
        QVERIFY2(edit, FieldNames[i]);
        QCOMPARE(edit->text(), initial.at(i));
        QVERIFY(!edit->isReadOnly());
        // Labels pair with FieldNames by index.
        QCOMPARE(labelOf(edit), labels.at(i));
    }
    auto* notes = child<QPlainTextEdit>(wizard, "notesEdit");
    QVERIFY(notes->toPlainText().isEmpty());
    // Equal minimum and maximum pin the notes box at 70 pixels.
    QCOMPARE(notes->minimumHeight(), 70);
    QCOMPARE(notes->maximumHeight(), 70);
    QCOMPARE(labelOf(notes), QStringLiteral("Note:"));

    auto* box = child<QCheckBox>(wizard, "autoSearchCheckBox");
    QCOMPARE(box->text(), QStringLiteral("Ricerca mappe automaticamente dopo l'importazione"));
    QCOMPARE(box->toolTip(),
             QStringLiteral("Avvia la ricerca automatica di un Driver Maps compatibile dopo l'importazione."));
    // The automatic map search stays off unless the box is ticked.
    QVERIFY(!box->isChecked());

    QWidget* page = child<QStackedWidget>(wizard, "pageStack")->widget(2);
    QStringList texts;
    for (QLabel* label : page->findChildren<QLabel*>())
        texts << label->text();
    QVERIFY(texts.contains(QStringLiteral("I dati ECU vengono precompilati dalle stringhe rilevate nel firmware. "
                                          "Puoi correggerli o completarli prima di aprire il progetto.")));
}

void TestImportWizard::finishTakesTrimmedFields()
{
    ImportWizard wizard(QStringLiteral("/data/ECU.BIN"), preparationWith());
    // Two steps reach the project page, where the import button appears.
    wizard.wizardNextPage();
    wizard.wizardNextPage();
    // Blanks around each value must be trimmed; the fourth value, for hardware, is blanks only.
    const QStringList typed = {" EDC16U1 ", "1037000001", "\tP9", "   ", "U3 ", " 038906016AA", "BKD",
                               " Rossi Mario ", "VW", "Golf V", "2.0 TDI", " 2005 "};
    for (int i = 0; i < 12; ++i)
        child<QLineEdit>(wizard, FieldNames[i])->setText(typed.at(i));
    // The notes are trimmed as a whole: the inner line break stays, while the outer blanks and
    // breaks go.
    child<QPlainTextEdit>(wizard, "notesEdit")->setPlainText(QStringLiteral("\n  Stage 1\nEGR off  \n\n"));
    child<QCheckBox>(wizard, "autoSearchCheckBox")->setChecked(true);
    QSignalSpy accepted(&wizard, &QDialog::accepted);
    child<QPushButton>(wizard, "importButton")->click();
    // One click accepts the dialog exactly once.
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(wizard.result(), int(QDialog::Accepted));

    const ProjectInfo info = wizard.projectInfo();
    QStringList expected;
    for (const QString& text : typed)
        expected << text.trimmed();
    // expected holds the typed values trimmed, so this compares every one of the twelve fields.
    QCOMPARE(fieldsOf(info), expected);
    QCOMPARE(info.hardware, QString()); // blanks only: stored empty
    QCOMPARE(info.notes, QStringLiteral("Stage 1\nEGR off"));
    // The file's data stay those of the preparation.
    QCOMPARE(info.fileName, QStringLiteral("ECU.BIN"));
    QCOMPARE(info.fileExtension, QStringLiteral("bin"));
    QCOMPARE(info.fileSize, qint64(524288));
    QVERIFY(wizard.autoSearchMaps());
    // Finishing an import selects no existing project.
    QVERIFY(wizard.selectedProjectFolder().isEmpty());
}

void TestImportWizard::openSelectedProject()
{
    const QList<ProjectMatch> matches = {matchOf(QStringLiteral("/p/Alpha"), QStringLiteral("SIMILE")),
                                         matchOf(QStringLiteral("/p/Beta"), QStringLiteral("IDENTICO"))};
    ImportWizard wizard(QStringLiteral("/data/ECU.BIN"), preparationWith(matches));
    // The box ticked and the fields typed, then back to the projects.
    wizard.wizardNextPage();
    wizard.wizardNextPage();
    // These changes on page 3 must not survive choosing an existing project.
    child<QCheckBox>(wizard, "autoSearchCheckBox")->setChecked(true);
    child<QLineEdit>(wizard, "customerEdit")->setText(QStringLiteral("Verdi"));
    wizard.wizardPreviousPage();
    // Row 1 is Beta, so its path is the one returned.
    child<QTableWidget>(wizard, "matchesTable")->selectRow(1);
    child<QPushButton>(wizard, "openProjectButton")->click();
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
    QCOMPARE(wizard.selectedProjectFolder(), QStringLiteral("/p/Beta"));
    // Opening an existing project turns the map search off, even though the box was ticked.
    QVERIFY(!wizard.autoSearchMaps());
    QCOMPARE(wizard.projectInfo().customer, QString()); // page 3 is not read
    // projectInfo() still holds the preparation's values.
    QCOMPARE(wizard.projectInfo().ecu, QStringLiteral("EDC17C46"));
}

void TestImportWizard::openWithoutCurrentRowDoesNothing()
{
    const QList<ProjectMatch> matches = {matchOf(QStringLiteral("/p/Alpha"), QStringLiteral("SIMILE")),
                                         matchOf(QString(), QStringLiteral("SIMILE"))};
    ImportWizard wizard(QStringLiteral("/data/ECU.BIN"), preparationWith(matches));
    auto* table = child<QTableWidget>(wizard, "matchesTable");
    QSignalSpy finished(&wizard, &QDialog::finished);
    // (-1, -1) clears the current cell, so no row is current.
    table->setCurrentCell(-1, -1);
    wizard.openSelectedProjectMatch();
    // With nothing current, the dialog does not finish.
    QCOMPARE(finished.size(), 0);
    QVERIFY(wizard.selectedProjectFolder().isEmpty());
    // A row without a folder does not end the wizard either.
    table->selectRow(1);
    wizard.openSelectedProjectMatch();
    QCOMPARE(finished.size(), 0);
    QVERIFY(wizard.selectedProjectFolder().isEmpty());
}

void TestImportWizard::enterNeverCancels()
{
    // Enter moves forward like "Avanti" and, on the last page, imports; it
    // never cancels the typed data, nor abandons the import for a project.
    ImportWizard wizard(QStringLiteral("/data/ECU.BIN"),
                        preparationWith({matchOf(QStringLiteral("/p/Alpha"), QStringLiteral("IDENTICO"))}));
    // The dialog is shown so that key events reach the focused widgets.
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    auto* name = child<QLineEdit>(wizard, "fileNameEdit");
    name->setFocus();
    // Return in a field of page 0 acts as "Avanti".
    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY(wizard.isVisible());
    QCOMPARE(wizard.currentPage(), 1);
    auto* table = child<QTableWidget>(wizard, "matchesTable");
    table->setFocus();
    // Return in the matches table also moves on, rather than opening the identical project in row
    // 0.
    QTest::keyClick(table, Qt::Key_Return);
    QVERIFY(wizard.isVisible());
    QCOMPARE(wizard.currentPage(), 2);
    QVERIFY(wizard.selectedProjectFolder().isEmpty());
    auto* customer = child<QLineEdit>(wizard, "customerEdit");
    customer->setFocus();
    customer->setText(QStringLiteral("Rossi"));
    // On the last page, Return imports with the typed customer.
    QTest::keyClick(customer, Qt::Key_Return);
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
    QCOMPARE(wizard.projectInfo().customer, QStringLiteral("Rossi"));
}

void TestImportWizard::cancelRejects()
{
    ImportWizard wizard(QStringLiteral("/data/ECU.BIN"), preparationWith());
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    QSignalSpy rejected(&wizard, &QDialog::rejected);
    child<QPushButton>(wizard, "cancelButton")->click();
    QCOMPARE(rejected.size(), 1);
    QVERIFY(!wizard.isVisible());

    ImportWizard escaped(QStringLiteral("/data/ECU.BIN"), preparationWith());
    escaped.show();
    QVERIFY(QTest::qWaitForWindowExposed(&escaped));
    QSignalSpy escapedRejected(&escaped, &QDialog::rejected);
    // Escape rejects the dialog just as the cancel button does.
    QTest::keyClick(&escaped, Qt::Key_Escape);
    QCOMPARE(escapedRejected.size(), 1);
}

void TestImportWizard::runWithoutFirmware()
{
    FakePrompts prompts;
    ProjectInfo info;
    // Outputs start with stale values, so the test can show that the run clears them.
    QString folder = QStringLiteral("stale");
    bool search = true;
    // Without firmware the run returns false before any dialog opens, and still clears the folder
    // and search outputs.
    QVERIFY(!runFirmwareImportWizard(nullptr, QStringLiteral("/data/ECU.BIN"), nullptr, &info, &folder, &search));
    QCOMPARE(prompts.calls.size(), 0);
    QVERIFY(folder.isEmpty());
    QVERIFY(!search);
}

void TestImportWizard::runCancelled()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("ECU.BIN"));
    const QByteArray bytes("\x00" "EDC17C46 \x00", 11);
    QVERIFY(writeFile(path, bytes));
    Firmware firmware = imageOf(bytes);
    FakePrompts prompts;
    QWidget parent;
    ProjectInfo info;
    QString selected = QStringLiteral("stale");
    bool search = true;
    // No dialog answer is set on this FakePrompts, and the run returns false.
    QVERIFY(!runFirmwareImportWizard(&parent, path, &firmware, &info, &selected, &search));
    // Exactly one prompt is recorded, the wizard itself, with its title and the parent given.
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().kind, QStringLiteral("dialog"));
    QCOMPARE(prompts.last().title, QStringLiteral("Importazione firmware - Torvane"));
    QCOMPARE(prompts.last().parent.data(), &parent);
    QVERIFY(selected.isEmpty());
    QVERIFY(!search);
    QCOMPARE(info.ecu, QStringLiteral("EDC17C46")); // filled before the dialog opened
    QCOMPARE(info.fileSize, qint64(bytes.size()));
    QCOMPARE(firmware.size(), size_t(bytes.size())); // the image is not touched
}

void TestImportWizard::runFinished()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("golf.ori"));
    const QByteArray bytes("\x00" "EDC17C46 0281017000 \x00", 22);
    QVERIFY(writeFile(path, bytes));
    Firmware firmware = imageOf(bytes);
    FakePrompts prompts;
    // The answer drives the shown wizard as a user would: on to page 3, a brand typed with blanks
    // around it, the box ticked, then import; any other dialog is rejected.
    prompts.answerDialog([](QDialog* dialog) {
        auto* wizard = qobject_cast<ImportWizard*>(dialog);
        if (!wizard)
            return int(QDialog::Rejected);
        wizard->wizardNextPage();
        wizard->wizardNextPage();
        child<QLineEdit>(*wizard, "vehicleBrandEdit")->setText(QStringLiteral(" VW "));
        child<QCheckBox>(*wizard, "autoSearchCheckBox")->setChecked(true);
        child<QPushButton>(*wizard, "importButton")->click();
        // The wizard's own result becomes the dialog's answer.
        return wizard->result();
    });
    ProjectInfo info;
    QString selected;
    bool search = false;
    // The run returns true, with info filled from the image, the file and the typed fields.
    QVERIFY(runFirmwareImportWizard(nullptr, path, &firmware, &info, &selected, &search));
    QCOMPARE(info.ecu, QStringLiteral("EDC17C46"));
    QCOMPARE(info.hardware, QStringLiteral("0281017000"));
    // The brand comes back trimmed.
    QCOMPARE(info.vehicleBrand, QStringLiteral("VW"));
    QCOMPARE(info.fileName, QStringLiteral("golf.ori"));
    QCOMPARE(info.fileExtension, QStringLiteral("ori"));
    QCOMPARE(info.fileSize, qint64(bytes.size()));
    // The ticked box comes back through the search output.
    QVERIFY(search);
    QVERIFY(selected.isEmpty());
}

void TestImportWizard::runOpensProject()
{
    // A saved project with the same original image, in the projects root.
    QVERIFY(QDir(m_projectsRoot).removeRecursively() || !QDir(m_projectsRoot).exists());
    const QByteArray bytes("\x00" "EDC17C46 \x00 the image", 21);
    QVERIFY(writeProject(m_projectsRoot, QStringLiteral("Golf 1.9 TDI"),
                         record({{"originalSha256", sha256(bytes)}, {"customer", "Rossi"}}), &bytes));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("golf.bin"));
    QVERIFY(writeFile(path, bytes));
    Firmware firmware = imageOf(bytes);

    FakePrompts prompts;
    QStringList shown;
    prompts.answerDialog([&shown](QDialog* dialog) {
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("matchesTable"));
        // Each row is recorded as its kind and folder name; with no table, nothing is recorded.
        for (int row = 0; table && row < table->rowCount(); ++row)
            shown << table->item(row, 0)->text() + QLatin1Char(' ') + table->item(row, 1)->text();
        // Opening the current first row ends the dialog.
        dialog->findChild<QPushButton*>(QStringLiteral("openProjectButton"))->click();
        return dialog->result();
    });
    ProjectInfo info;
    QString selected;
    QString original;
    bool search = true;
    // The extra output receives the digest of the image.
    QVERIFY(runFirmwareImportWizard(nullptr, path, &firmware, &info, &selected, &search, &original));
    QCOMPARE(shown, QStringList{QStringLiteral("IDENTICO Golf 1.9 TDI")});
    QCOMPARE(selected, QDir(m_projectsRoot).absoluteFilePath(QStringLiteral("Golf 1.9 TDI")));
    QCOMPARE(original, sha256(bytes)); // what tells the project the row showed
    // Opening a project reports no map search.
    QVERIFY(!search);
    QCOMPARE(info.ecu, QStringLiteral("EDC17C46"));
    QCOMPARE(info.fileName, QStringLiteral("golf.bin"));
    // The root is emptied again, so it holds nothing for any later run.
    QVERIFY(QDir(m_projectsRoot).removeRecursively());
}

QTEST_MAIN(TestImportWizard)
#include "tst_importwizard.moc"
