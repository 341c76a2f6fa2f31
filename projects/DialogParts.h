#pragma once

#include <QString>

class QDialog;
class QLabel;
class QTreeWidget;
class QVBoxLayout;

// Pieces the project dialogs share: the green heading at the top, the
// section titles, and the "Annulla" / "Apri" row under a list to choose from.
namespace DialogParts {

// Adds the centred green heading `text` (object name "headingLabel") in
// bold type of `pixelSize` pixels.
QLabel* addHeading(QVBoxLayout* layout, const QString& text, int pixelSize = 18);

// A section title with its own style sheet.
QLabel* sectionLabel(const QString& text, const QString& styleSheet);

// Adds "Annulla" (cancelButton) and the green "Apri" (openButton) at the
// right, "Apri" the dialog's default button: "Apri", Return or Enter on
// `list`, or a double click on a row of it accept the dialog, once per
// gesture, so a dialog that refuses the row in its accept() stays open;
// "Annulla" rejects it.
void addOpenButtons(QDialog* dialog, QVBoxLayout* layout, QTreeWidget* list);

} // namespace DialogParts
