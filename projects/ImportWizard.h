#pragma once

#include "projects/ImportPreparation.h"
#include "projects/ProjectInfo.h"

#include <QDialog>
#include <QString>

class Firmware;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;

// The three-page dialog through which a loaded firmware file becomes a
// document: page 1 shows the file's data, page 2 the saved projects holding
// the same or a similar image (one of them may be opened instead of
// importing), page 3 the project data, pre-filled from the preparation.
//
// Built apart from running it: runFirmwareImportWizard runs it modally
// through Prompts::execDialog, tests drive its pages through the handlers and
// the widgets' object names: "stepLabel", "pageStack", "cancelButton",
// "backButton", "nextButton", "importButton", "matchesText", "matchesTable",
// "openProjectButton", page 1's read-only "fileNameEdit", "fileTypeEdit",
// "extensionEdit", "lengthEdit", "digestEdit", page 3's "ecuEdit",
// "softwareEdit", "calibrationEdit", "hardwareEdit", "upgradeEdit",
// "ecuNumberEdit", "engineCodeEdit", "customerEdit", "vehicleBrandEdit",
// "vehicleModelEdit", "engineEdit", "yearEdit", "notesEdit" and
// "autoSearchCheckBox".
class ImportWizard : public QDialog
{
    Q_OBJECT

public:
    static constexpr int PageCount = 3;

    // `path` is the loaded file; `preparation` what prepareFirmwareImport found.
    ImportWizard(const QString& path, const ImportPreparation& preparation, QWidget* parent = nullptr);

    // 0 to 2.
    int currentPage() const;
    // The preparation's project data; after "IMPORTA FIRMWARE" those of page 3.
    ProjectInfo projectInfo() const { return m_info; }
    // The project folder chosen with the open button; empty otherwise.
    QString selectedProjectFolder() const { return m_selectedProjectFolder; }
    // The digest of the project that row showed (ProjectMatch::original).
    QString selectedProjectOriginal() const { return m_selectedProjectOriginal; }
    // The state of the automatic map search box when "IMPORTA FIRMWARE" was clicked.
    bool autoSearchMaps() const { return m_autoSearchMaps; }

    // "Avanti" and "Indietro": one page forward or back, never past the ends.
    void wizardNextPage();
    void wizardPreviousPage();
    // "INTERROMPI IMPORTAZIONE E APRI IL PROGETTO SELEZIONATO": takes the
    // current row's project folder and accepts when it is not empty.
    void openSelectedProjectMatch();
    // "IMPORTA FIRMWARE": takes page 3's fields, trimmed, and the check box,
    // and accepts.
    void finishImportWizard();

private:
    QWidget* buildFilePage(const QString& path);
    QWidget* buildMatchesPage(const QList<ProjectMatch>& matches);
    QWidget* buildProjectPage();
    void showPage(int index);

    ProjectInfo m_info;
    QString m_digest;
    QString m_selectedProjectFolder;
    QString m_selectedProjectOriginal;
    bool m_autoSearchMaps = false;

    QLabel* m_stepLabel = nullptr;
    QStackedWidget* m_pages = nullptr;
    QPushButton* m_backButton = nullptr;
    QPushButton* m_nextButton = nullptr;
    QPushButton* m_importButton = nullptr;
    QTableWidget* m_matchesTable = nullptr;
    // Page 3's line edits in form order: ecu, software, calibration, hardware,
    // upgrade, ecuNumber, engineCode, customer, vehicleBrand, vehicleModel,
    // engine, year.
    QList<QLineEdit*> m_fields;
    QPlainTextEdit* m_notes = nullptr;
    QCheckBox* m_autoSearch = nullptr;
};

// Runs the import wizard for the file `path`, already loaded into `firmware`
// (not changed, not owned), with `parent` as the dialog's parent. Fills `info`
// from the image and the file before the dialog opens, then runs it.
// Returns true when it ends accepted:
// - through "IMPORTA FIRMWARE": `info` holds page 3's data, `autoSearchMaps`
//   the check box, `selectedProjectFolder` is empty;
// - through the open button: `selectedProjectFolder` holds the chosen project
//   folder, `selectedProjectOriginal` (may be null) the digest of the project
//   its row showed, `info` the pre-filled data, `autoSearchMaps` is false.
// Returns false when it is cancelled or closed (`selectedProjectFolder` empty,
// `autoSearchMaps` false), and at once, showing nothing, without a firmware.
bool runFirmwareImportWizard(QWidget* parent, const QString& path, Firmware* firmware, ProjectInfo* info,
                             QString* selectedProjectFolder, bool* autoSearchMaps,
                             QString* selectedProjectOriginal = nullptr);
