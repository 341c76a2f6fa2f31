#pragma once

#include "projects/ProjectInfo.h"

#include <QDialog>

// "Dati progetto - Torvane" of a saved project, read-only: the project data
// as plain labels, the notes in a read-only text box and "Chiudi". Shown by
// "Caratteristiche..." of the open-project list; nothing in it is written back.
//
// Built apart from running it (Prompts::execDialog). The values carry object
// names: "ecuValue", "softwareValue", "calibrationValue", "hardwareValue",
// "upgradeValue", "ecuNumberValue", "engineCodeValue", "customerValue",
// "vehicleBrandValue", "vehicleModelValue", "engineValue", "yearValue",
// "fileNameValue", "fileSizeValue", "fileExtensionValue", "notesView",
// "closeButton".
class ProjectSheetDialog : public QDialog
{
    Q_OBJECT

public:
    ProjectSheetDialog(const ProjectInfo& info, QWidget* parent);
};
