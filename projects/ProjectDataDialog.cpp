/*
 * Shows one ProjectInfo as three forms and a notes box, and gives back an edited copy. The
 * constructor builds twelve editable lines, three read-only file lines and the notes. It then
 * pairs every editable line with the ProjectInfo member it edits and records what each box showed.
 * editedInfo walks those same pairs, so a line added to the form takes part in the result only
 * once it joins m_lines.
 */
#include "projects/ProjectDataDialog.h"

#include "projects/DialogParts.h"
#include "prompts/Prompts.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Adds a labelled line to `form`, filled with `value`; the placeholder is set only when one is
// given, so the ECU lines keep none.
QLineEdit* addField(QFormLayout* form, const QString& label, const QString& objectName, const QString& value,
                    const QString& placeholder = QString())
{
    auto* edit = new QLineEdit(value);
    edit->setObjectName(objectName);
    if (!placeholder.isEmpty())
        edit->setPlaceholderText(placeholder);
    form->addRow(label, edit);
    return edit;
}

} // namespace

ProjectDataDialog::ProjectDataDialog(const ProjectInfo& info, QWidget* parent)
    : QDialog(parent)
    , m_info(info)
{
    setWindowTitle(QStringLiteral("Dati progetto - Torvane"));
    resize(620, 700);
    auto* layout = new QVBoxLayout(this);

    DialogParts::addHeading(layout, QStringLiteral("DATI PROGETTO"));

    layout->addWidget(
        DialogParts::sectionLabel(QStringLiteral("Dati ECU rilevati"),
                                  QStringLiteral("QLabel { font-weight: bold; font-size: 14px; padding-top: 6px;}")));
    auto* ecuForm = new QFormLayout;
    m_ecu = addField(ecuForm, QStringLiteral("ECU:"), QStringLiteral("ecuEdit"), info.ecu);
    m_software = addField(ecuForm, QStringLiteral("Software:"), QStringLiteral("softwareEdit"), info.software);
    m_calibration =
        addField(ecuForm, QStringLiteral("Calibration:"), QStringLiteral("calibrationEdit"), info.calibration);
    m_hardware = addField(ecuForm, QStringLiteral("Hardware:"), QStringLiteral("hardwareEdit"), info.hardware);
    m_upgrade = addField(ecuForm, QStringLiteral("Upgrade:"), QStringLiteral("upgradeEdit"), info.upgrade);
    m_ecuNumber = addField(ecuForm, QStringLiteral("ECU Number:"), QStringLiteral("ecuNumberEdit"), info.ecuNumber);
    m_engineCode =
        addField(ecuForm, QStringLiteral("Codice motore:"), QStringLiteral("engineCodeEdit"), info.engineCode);
    layout->addLayout(ecuForm);

    // The later section titles share one style, with 10 pixels of space above instead of the first
    // title's 6.
    const QString laterSection = QStringLiteral("QLabel { font-weight: bold; font-size: 14px; padding-top: 10px;}");
    layout->addWidget(DialogParts::sectionLabel(QStringLiteral("Cliente e veicolo"), laterSection));
    auto* customerForm = new QFormLayout;
    m_customer = addField(customerForm, QStringLiteral("Cliente:"), QStringLiteral("customerEdit"), info.customer,
                          QStringLiteral("Nome cliente"));
    m_vehicleBrand = addField(customerForm, QStringLiteral("Marca:"), QStringLiteral("vehicleBrandEdit"),
                              info.vehicleBrand, QStringLiteral("es. BMW, Audi, Fiat..."));
    m_vehicleModel = addField(customerForm, QStringLiteral("Modello:"), QStringLiteral("vehicleModelEdit"),
                              info.vehicleModel, QStringLiteral("Modello veicolo"));
    m_engine = addField(customerForm, QStringLiteral("Motore:"), QStringLiteral("engineEdit"), info.engine,
                        QStringLiteral("Motore"));
    m_year = addField(customerForm, QStringLiteral("Anno:"), QStringLiteral("yearEdit"), info.year,
                      QStringLiteral("Anno"));
    layout->addLayout(customerForm);

    layout->addWidget(DialogParts::sectionLabel(QStringLiteral("Firmware"), laterSection));
    auto* fileForm = new QFormLayout;
    // The three file lines are made and set read-only in one pass. They are kept in no member and
    // never enter m_lines, so editedInfo gives those members back as they came in.
    for (QLineEdit* edit :
         {addField(fileForm, QStringLiteral("Nome file:"), QStringLiteral("fileNameEdit"), info.fileName),
          addField(fileForm, QStringLiteral("Dimensione:"), QStringLiteral("fileSizeEdit"),
                   QString::number(info.fileSize) + QStringLiteral(" bytes")),
          addField(fileForm, QStringLiteral("Estensione:"), QStringLiteral("fileExtensionEdit"), info.fileExtension)})
        edit->setReadOnly(true);
    layout->addLayout(fileForm);

    auto* notesLabel = new QLabel(QStringLiteral("Note / Commento:"));
    notesLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(notesLabel);
    m_notes = new QPlainTextEdit;
    m_notes->setObjectName(QStringLiteral("notesEdit"));
    m_notes->setPlainText(info.notes);
    m_notes->setPlaceholderText(QStringLiteral("Note sul progetto, modifiche effettuate, richieste cliente..."));
    // The notes box is capped at 100 pixels so it does not take over the dialog's height.
    m_notes->setMaximumHeight(100);
    layout->addWidget(m_notes);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Annulla"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setMinimumWidth(100);
    ok->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #269653; color: white; border: 1px solid #1f7d45; border-radius: 4px; "
        "padding: 6px 18px; font-weight: bold;}QPushButton:hover { background-color: #31ad64;}"));
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Each line with the member of the data it edits, and what every box
    // showed as the dialog opened.
    m_lines = {{m_ecu, &ProjectInfo::ecu},
               {m_software, &ProjectInfo::software},
               {m_calibration, &ProjectInfo::calibration},
               {m_hardware, &ProjectInfo::hardware},
               {m_upgrade, &ProjectInfo::upgrade},
               {m_ecuNumber, &ProjectInfo::ecuNumber},
               {m_engineCode, &ProjectInfo::engineCode},
               {m_customer, &ProjectInfo::customer},
               {m_vehicleBrand, &ProjectInfo::vehicleBrand},
               {m_vehicleModel, &ProjectInfo::vehicleModel},
               {m_engine, &ProjectInfo::engine},
               {m_year, &ProjectInfo::year}};
    // The texts are read from the boxes rather than from `info`, so editedInfo compares against
    // exactly what each box held as it opened. The pairs must be set only after every addField
    // above, or they would hold null pointers.
    for (const auto& [line, member] : m_lines)
        m_shown.*member = line->text();
    // The notes are recorded apart from m_lines, since they live in a QPlainTextEdit, not a
    // QLineEdit.
    m_shown.notes = m_notes->toPlainText();
}

ProjectInfo ProjectDataDialog::editedInfo() const
{
    // The result starts from the data given, so fileName, fileExtension and fileSize pass through
    // unchanged.
    ProjectInfo info = m_info;
    for (const auto& [line, member] : m_lines)
        info.*member = Prompts::textTaken(line->text(), m_shown.*member, m_info.*member);
    info.notes = Prompts::textTaken(m_notes->toPlainText(), m_shown.notes, m_info.notes);
    return info;
}
