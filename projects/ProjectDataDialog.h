#pragma once

#include "projects/ProjectInfo.h"

#include <QDialog>
#include <QList>

#include <utility>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "Dati progetto - Torvane": the project data of the active document to edit.
// The ECU, customer and vehicle fields and the notes can be edited; the
// imported file's name, size and extension are shown read-only. "OK" accepts,
// "Annulla" rejects; nothing is written back by the dialog itself: the caller
// takes editedInfo() after an accept.
//
// Built apart from running it: the main window builds one on its stack and
// runs it through Prompts::execDialog. Fields carry object names ("ecuEdit",
// "softwareEdit", "calibrationEdit", "hardwareEdit", "upgradeEdit",
// "ecuNumberEdit", "engineCodeEdit", "customerEdit", "vehicleBrandEdit",
// "vehicleModelEdit", "engineEdit", "yearEdit", "fileNameEdit",
// "fileSizeEdit", "fileExtensionEdit", "notesEdit", "okButton", "cancelButton").
class ProjectDataDialog : public QDialog
{
    Q_OBJECT

public:
    ProjectDataDialog(const ProjectInfo& info, QWidget* parent);

    // The data given to the dialog with the twelve editable fields and the
    // notes as they stand now: a field left as it was shown gives back the
    // value it was filled from, blanks and all; a typed one is trimmed.
    ProjectInfo editedInfo() const;

private:
    ProjectInfo m_info;
    // The editable lines, each with the member of the data it edits.
    QList<std::pair<QLineEdit*, QString ProjectInfo::*>> m_lines;
    // The texts the boxes showed as the dialog opened.
    ProjectInfo m_shown;
    QLineEdit* m_ecu = nullptr;
    QLineEdit* m_software = nullptr;
    QLineEdit* m_calibration = nullptr;
    QLineEdit* m_hardware = nullptr;
    QLineEdit* m_upgrade = nullptr;
    QLineEdit* m_ecuNumber = nullptr;
    QLineEdit* m_engineCode = nullptr;
    QLineEdit* m_customer = nullptr;
    QLineEdit* m_vehicleBrand = nullptr;
    QLineEdit* m_vehicleModel = nullptr;
    QLineEdit* m_engine = nullptr;
    QLineEdit* m_year = nullptr;
    QPlainTextEdit* m_notes = nullptr;
};
