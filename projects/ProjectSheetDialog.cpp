/*
 * Builds a read-only sheet of one project's data from the ProjectInfo it is given. There are three
 * form sections of plain labels, a read-only notes box and a close button that accepts the dialog.
 * Nothing shown here is read back or written.
 */
#include "projects/ProjectSheetDialog.h"

#include "projects/DialogParts.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The label has no parent when made; addRow places it in the form, and the form's layout then
// gives it to the dialog. Plain text format makes a value such as "<b>x</b>" show as typed instead
// of as rich text. The object name lets a value be found by name.
void addValue(QFormLayout* form, const QString& label, const QString& objectName, const QString& value)
{
    auto* text = new QLabel(value);
    text->setObjectName(objectName);
    text->setTextFormat(Qt::PlainText);
    form->addRow(label, text);
}

} // namespace

ProjectSheetDialog::ProjectSheetDialog(const ProjectInfo& info, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Dati progetto - Torvane"));
    // Only the starting size; the user may still resize the sheet.
    resize(620, 700);
    auto* layout = new QVBoxLayout(this);

    DialogParts::addHeading(layout, QStringLiteral("DATI PROGETTO"));

    // The first section has less top padding (6px) than the later ones (10px), because it sits
    // just under the heading.
    layout->addWidget(
        DialogParts::sectionLabel(QStringLiteral("Dati ECU rilevati"),
                                  QStringLiteral("font-weight: bold;font-size: 14px;padding-top: 6px;")));
    auto* ecuForm = new QFormLayout;
    addValue(ecuForm, QStringLiteral("ECU:"), QStringLiteral("ecuValue"), info.ecu);
    addValue(ecuForm, QStringLiteral("Software:"), QStringLiteral("softwareValue"), info.software);
    addValue(ecuForm, QStringLiteral("Calibration:"), QStringLiteral("calibrationValue"), info.calibration);
    addValue(ecuForm, QStringLiteral("Hardware:"), QStringLiteral("hardwareValue"), info.hardware);
    addValue(ecuForm, QStringLiteral("Upgrade:"), QStringLiteral("upgradeValue"), info.upgrade);
    addValue(ecuForm, QStringLiteral("ECU Number:"), QStringLiteral("ecuNumberValue"), info.ecuNumber);
    addValue(ecuForm, QStringLiteral("Codice motore:"), QStringLiteral("engineCodeValue"), info.engineCode);
    layout->addLayout(ecuForm);

    const QString laterSection = QStringLiteral("font-weight: bold;font-size: 14px;padding-top: 10px;");
    layout->addWidget(DialogParts::sectionLabel(QStringLiteral("Cliente e veicolo"), laterSection));
    auto* customerForm = new QFormLayout;
    addValue(customerForm, QStringLiteral("Cliente:"), QStringLiteral("customerValue"), info.customer);
    addValue(customerForm, QStringLiteral("Marca:"), QStringLiteral("vehicleBrandValue"), info.vehicleBrand);
    addValue(customerForm, QStringLiteral("Modello:"), QStringLiteral("vehicleModelValue"), info.vehicleModel);
    addValue(customerForm, QStringLiteral("Motore:"), QStringLiteral("engineValue"), info.engine);
    addValue(customerForm, QStringLiteral("Anno:"), QStringLiteral("yearValue"), info.year);
    layout->addLayout(customerForm);

    layout->addWidget(DialogParts::sectionLabel(QStringLiteral("Firmware"), laterSection));
    auto* fileForm = new QFormLayout;
    addValue(fileForm, QStringLiteral("Nome file:"), QStringLiteral("fileNameValue"), info.fileName);
    // A size of 524288 shows as "524288 bytes". A size the record lacks or cannot read arrives as
    // 0 and shows as "0 bytes".
    addValue(fileForm, QStringLiteral("Dimensione:"), QStringLiteral("fileSizeValue"),
             QString::number(info.fileSize) + QStringLiteral(" bytes"));
    addValue(fileForm, QStringLiteral("Estensione:"), QStringLiteral("fileExtensionValue"), info.fileExtension);
    layout->addLayout(fileForm);

    auto* notesLabel = new QLabel(QStringLiteral("Note / Commento:"));
    notesLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(notesLabel);
    // A text box rather than a label, so long notes scroll inside its 100-pixel cap instead of
    // stretching the sheet.
    auto* notes = new QPlainTextEdit;
    notes->setObjectName(QStringLiteral("notesView"));
    notes->setPlainText(info.notes);
    notes->setReadOnly(true);
    notes->setMaximumHeight(100);
    layout->addWidget(notes);

    auto* buttons = new QHBoxLayout;
    // The stretch pushes the close button to the right edge.
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Chiudi"));
    close->setObjectName(QStringLiteral("closeButton"));
    close->setMinimumWidth(100);
    close->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #269653; color: white; border: 1px solid #1f7d45; border-radius: 4px; "
        "padding: 6px 18px; font-weight: bold;}QPushButton:hover { background-color: #31ad64;}"));
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // Accepting only closes the sheet, since nothing in it can be edited.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}
