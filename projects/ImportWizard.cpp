/*
 * Runs a three-page modal import dialog: the file's facts, the saved projects that match, and the
 * editable ECU and project fields. showPage drives the step label and the back, next and import
 * buttons. The dialog is accepted in one of two ways. openSelectedProjectMatch accepts with the
 * chosen project's folder. finishImportWizard writes the form into the project data, clears the
 * folder, and accepts. runFirmwareImportWizard prepares the data, runs the dialog and copies back
 * the outcome that applies, telling the two apart by whether the selected folder is empty.
 */
#include "projects/ImportWizard.h"

#include "firmware/Firmware.h"
#include "prompts/Prompts.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const char* const PageHeadingStyle = "font-size: 17px; font-weight: 600;";

QLabel* pageHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QLatin1String(PageHeadingStyle));
    return label;
}

QLabel* wrappedText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QLineEdit* readOnlyField(const QString& text, const char* objectName, QWidget* parent)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setReadOnly(true);
    edit->setObjectName(QLatin1String(objectName));
    return edit;
}

// Example: 524288 gives "524288 byte  (512.0 KB / 0.50 MB)".
QString lengthText(qint64 size)
{
    return QStringLiteral("%1 byte  (%2 KB / %3 MB)")
        .arg(QString::number(size), QString::number(double(size) / 1024.0, 'f', 1),
             QString::number(double(size) / 1048576.0, 'f', 2));
}

} // namespace

ImportWizard::ImportWizard(const QString& path, const ImportPreparation& preparation, QWidget* parent)
    : QDialog(parent), m_info(preparation.info), m_digest(preparation.digest)
{
    setWindowTitle(QStringLiteral("Importazione firmware - Torvane"));
    resize(760, 610);
    // Lets the auto-search checkbox show its tooltip even while the window is not active.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    auto* layout = new QVBoxLayout(this);

    auto* heading = new QLabel(QStringLiteral("IMPORTAZIONE FIRMWARE"), this);
    heading->setObjectName(QStringLiteral("headingLabel"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(
        QStringLiteral("QLabel { color: #269653; font-size: 19px; font-weight: 700; padding: 8px;}"));
    layout->addWidget(heading);

    m_stepLabel = new QLabel(this);
    m_stepLabel->setObjectName(QStringLiteral("stepLabel"));
    m_stepLabel->setAlignment(Qt::AlignCenter);
    m_stepLabel->setStyleSheet(QStringLiteral("QLabel { color: #666; padding-bottom: 6px;}"));
    layout->addWidget(m_stepLabel);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("pageStack"));
    // Page order fixes the indices: showPage shows the import button only at index PageCount - 1,
    // so the project page has to stay last.
    m_pages->addWidget(buildFilePage(path));
    m_pages->addWidget(buildMatchesPage(preparation.matches));
    m_pages->addWidget(buildProjectPage());
    layout->addWidget(m_pages, 1);

    auto* buttons = new QHBoxLayout;
    auto* cancelButton = new QPushButton(QStringLiteral("Annulla"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_backButton = new QPushButton(QStringLiteral("Indietro"), this);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_nextButton = new QPushButton(QStringLiteral("Avanti"), this);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    m_importButton = new QPushButton(QStringLiteral("IMPORTA FIRMWARE"), this);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    buttons->addWidget(m_backButton);
    buttons->addWidget(m_nextButton);
    buttons->addWidget(m_importButton);
    layout->addLayout(buttons);

    // Enter moves forward ("Avanti", on the last page "IMPORTA FIRMWARE"),
    // as in any wizard; it never falls on "Annulla" and throws the typed
    // data away, nor on the open button.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);

    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_nextButton, &QPushButton::clicked, this, &ImportWizard::wizardNextPage);
    connect(m_backButton, &QPushButton::clicked, this, &ImportWizard::wizardPreviousPage);
    connect(m_importButton, &QPushButton::clicked, this, &ImportWizard::finishImportWizard);

    // Sets the step label, the button visibility and the default button for the first time. Until
    // this runs, both "Avanti" and "IMPORTA FIRMWARE" are visible.
    showPage(0);
}

QWidget* ImportWizard::buildFilePage(const QString& path)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(pageHeading(QStringLiteral("Informazioni file"), page));
    layout->addWidget(wrappedText(QStringLiteral("Il firmware è stato riconosciuto come file binario. Controlla le "
                                                 "informazioni prima di continuare."),
                                  page));

    // The suffix is taken from the path as written, so "x.BIN" shows ".BIN", while
    // m_info.fileExtension holds it in lower case. A file named "image" shows "(nessuna
    // estensione)".
    const QString suffix = QFileInfo(path).suffix();
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Nome file:"), readOnlyField(m_info.fileName, "fileNameEdit", page));
    form->addRow(QStringLiteral("Tipo:"),
                 readOnlyField(QStringLiteral("File binario / Firmware ECU"), "fileTypeEdit", page));
    form->addRow(QStringLiteral("Estensione:"),
                 readOnlyField(suffix.isEmpty() ? QStringLiteral("(nessuna estensione)") : QLatin1Char('.') + suffix,
                               "extensionEdit", page));
    form->addRow(QStringLiteral("Lunghezza:"), readOnlyField(lengthText(m_info.fileSize), "lengthEdit", page));
    form->addRow(QStringLiteral("SHA-256:"), readOnlyField(m_digest, "digestEdit", page));
    layout->addLayout(form);
    layout->addStretch();
    return page;
}

QWidget* ImportWizard::buildMatchesPage(const QList<ProjectMatch>& matches)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(pageHeading(QStringLiteral("Progetti uguali o simili"), page));
    QLabel* text = wrappedText(matches.isEmpty()
                                   ? QStringLiteral("Non sono stati trovati progetti uguali o simili già salvati.")
                                   : QStringLiteral("Sono stati trovati progetti già presenti. Puoi aprire quello "
                                                    "selezionato oppure ignorare la corrispondenza e continuare con "
                                                    "una nuova importazione."),
                               page);
    text->setObjectName(QStringLiteral("matchesText"));
    layout->addWidget(text);

    m_matchesTable = new QTableWidget(int(matches.size()), 7, page);
    m_matchesTable->setObjectName(QStringLiteral("matchesTable"));
    m_matchesTable->setHorizontalHeaderLabels({QStringLiteral("Corrispondenza"), QStringLiteral("Progetto"),
                                               QStringLiteral("ECU"), QStringLiteral("Software"),
                                               QStringLiteral("Hardware"), QStringLiteral("Cliente"),
                                               QStringLiteral("Veicolo")});
    m_matchesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_matchesTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_matchesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_matchesTable->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < matches.size(); ++row) {
        const ProjectMatch& match = matches.at(row);
        const QString cells[7] = {match.kind,     match.folderName, match.ecu,    match.software,
                                  match.hardware, match.customer,   match.vehicle};
        for (int column = 0; column < 7; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            if (column == 0) {
                // Only column 0 holds the project's path (UserRole) and original (UserRole + 1).
                // openSelectedProjectMatch reads them from this column whichever cell of the row
                // is selected.
                item->setData(Qt::UserRole, match.path);
                item->setData(Qt::UserRole + 1, match.original);
            }
            m_matchesTable->setItem(row, column, item);
        }
    }
    m_matchesTable->resizeColumnsToContents();
    // Row 0 starts selected, so a project can be opened without a click. With no matches, the open
    // button is disabled instead.
    if (!matches.isEmpty())
        m_matchesTable->selectRow(0);
    layout->addWidget(m_matchesTable, 1);

    auto* openButton = new QPushButton(QStringLiteral("INTERROMPI IMPORTAZIONE E APRI IL PROGETTO SELEZIONATO"), page);
    openButton->setObjectName(QStringLiteral("openProjectButton"));
    openButton->setStyleSheet(QStringLiteral("QPushButton { background-color: #269653; color: white; border: none; "
                                             "border-radius: 4px; padding: 9px 16px; font-weight: 600;}"));
    openButton->setEnabled(!matches.isEmpty());
    connect(openButton, &QPushButton::clicked, this, &ImportWizard::openSelectedProjectMatch);
    layout->addWidget(openButton);
    return page;
}

QWidget* ImportWizard::buildProjectPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(pageHeading(QStringLiteral("Identificazione ECU e dati progetto"), page));
    layout->addWidget(wrappedText(QStringLiteral("I dati ECU vengono precompilati dalle stringhe rilevate nel "
                                                 "firmware. Puoi correggerli o completarli prima di aprire il "
                                                 "progetto."),
                                  page));

    struct Row
    {
        const char* label;
        const char* objectName;
        QString initial;
    };
    // finishImportWizard writes m_fields back by index into a target list in this same order.
    // Adding, removing or reordering a row here needs the same change there.
    const Row rows[] = {
        {"ECU:", "ecuEdit", m_info.ecu},
        {"Software:", "softwareEdit", m_info.software},
        {"Calibration:", "calibrationEdit", m_info.calibration},
        {"Hardware:", "hardwareEdit", m_info.hardware},
        {"Upgrade:", "upgradeEdit", m_info.upgrade},
        {"ECU Number:", "ecuNumberEdit", m_info.ecuNumber},
        {"Codice motore:", "engineCodeEdit", m_info.engineCode},
        {"Cliente:", "customerEdit", QString()},
        {"Marca:", "vehicleBrandEdit", QString()},
        {"Modello:", "vehicleModelEdit", QString()},
        {"Motore:", "engineEdit", QString()},
        {"Anno:", "yearEdit", QString()},
    };
    auto* formWidget = new QWidget(page);
    auto* form = new QFormLayout(formWidget);
    form->setContentsMargins(0, 0, 0, 0);
    for (const Row& row : rows) {
        // The last five rows start empty whatever `info` holds, so on import their values are
        // replaced by what was typed, possibly nothing.
        auto* edit = new QLineEdit(row.initial, formWidget);
        edit->setObjectName(QLatin1String(row.objectName));
        form->addRow(QString::fromUtf8(row.label), edit);
        m_fields.append(edit);
    }
    // Notes start empty as well, and finishImportWizard replaces m_info.notes with what was typed.
    m_notes = new QPlainTextEdit(formWidget);
    m_notes->setObjectName(QStringLiteral("notesEdit"));
    m_notes->setFixedHeight(70);
    form->addRow(QStringLiteral("Note:"), m_notes);
    layout->addWidget(formWidget, 1);

    m_autoSearch = new QCheckBox(QStringLiteral("Ricerca mappe automaticamente dopo l'importazione"), page);
    m_autoSearch->setObjectName(QStringLiteral("autoSearchCheckBox"));
    m_autoSearch->setToolTip(
        QStringLiteral("Avvia la ricerca automatica di un Driver Maps compatibile dopo l'importazione."));
    layout->addWidget(m_autoSearch);
    return page;
}

int ImportWizard::currentPage() const
{
    return m_pages->currentIndex();
}

void ImportWizard::showPage(int index)
{
    m_pages->setCurrentIndex(index);
    // Shows "Passaggio 1 di N" for index 0, where N is PageCount.
    m_stepLabel->setText(QStringLiteral("Passaggio %1 di %2").arg(index + 1).arg(PageCount));
    m_backButton->setEnabled(index >= 1);
    m_nextButton->setVisible(index < PageCount - 1);
    m_importButton->setVisible(index == PageCount - 1);
    // The forward button of the page is the one Enter clicks.
    m_nextButton->setDefault(index < PageCount - 1);
    m_importButton->setDefault(index == PageCount - 1);
}

void ImportWizard::wizardNextPage()
{
    // The clamp keeps the index in range even if this is called on the last page, where "Avanti"
    // is hidden.
    showPage(qMin(currentPage() + 1, PageCount - 1));
}

void ImportWizard::wizardPreviousPage()
{
    showPage(qMax(currentPage() - 1, 0));
}

void ImportWizard::openSelectedProjectMatch()
{
    // currentRow() is -1 when the table is empty or has no current row. Nothing happens then.
    const int row = m_matchesTable->currentRow();
    if (row < 0)
        return;
    const QTableWidgetItem* item = m_matchesTable->item(row, 0);
    if (!item)
        return;
    m_selectedProjectFolder = item->data(Qt::UserRole).toString();
    m_selectedProjectOriginal = item->data(Qt::UserRole + 1).toString();
    // An empty stored path leaves the dialog open. Only a non-empty folder makes this the "open
    // project" outcome.
    if (!m_selectedProjectFolder.isEmpty())
        accept();
}

void ImportWizard::finishImportWizard()
{
    // Form order.
    QString* const targets[] = {&m_info.ecu,          &m_info.software,     &m_info.calibration, &m_info.hardware,
                                &m_info.upgrade,      &m_info.ecuNumber,    &m_info.engineCode,  &m_info.customer,
                                &m_info.vehicleBrand, &m_info.vehicleModel, &m_info.engine,      &m_info.year};
    // m_fields holds exactly twelve edits, one for each of the twelve targets. Each value is
    // stored trimmed, so a field holding only blanks is saved empty.
    for (int i = 0; i < m_fields.size(); ++i)
        *targets[i] = m_fields.at(i)->text().trimmed();
    m_info.notes = m_notes->toPlainText().trimmed();
    m_autoSearchMaps = m_autoSearch->isChecked();
    // The empty folder is what runFirmwareImportWizard reads as "new import", so the form data is
    // used rather than a saved project.
    m_selectedProjectFolder.clear();
    m_selectedProjectOriginal.clear();
    accept();
}

bool runFirmwareImportWizard(QWidget* parent, const QString& path, Firmware* firmware, ProjectInfo* info,
                             QString* selectedProjectFolder, bool* autoSearchMaps, QString* selectedProjectOriginal)
{
    // Every output is reset before any early return, so each caller sees defined values on every
    // path. Null pointers are simply skipped.
    if (selectedProjectFolder)
        selectedProjectFolder->clear();
    if (selectedProjectOriginal)
        selectedProjectOriginal->clear();
    if (autoSearchMaps)
        *autoSearchMaps = false;
    // Without a loaded image there is nothing to prepare: no dialog is shown and the caller gets
    // false.
    if (!firmware)
        return false;

    const ImportPreparation preparation =
        prepareFirmwareImport(path, *firmware, info ? *info : ProjectInfo(), defaultProjectsRoot());
    if (info)
        *info = preparation.info;

    ImportWizard wizard(path, preparation, parent);
    // Any result other than Accepted returns false, leaving `info` pre-filled, the folder outputs
    // empty and autoSearchMaps false.
    if (Prompts::execDialog(&wizard) != QDialog::Accepted)
        return false;

    const QString folder = wizard.selectedProjectFolder();
    // "Open project" outcome: `info` keeps the pre-filled values, not the form's, and
    // autoSearchMaps stays false.
    if (!folder.isEmpty()) {
        if (selectedProjectFolder)
            *selectedProjectFolder = folder;
        if (selectedProjectOriginal)
            *selectedProjectOriginal = wizard.selectedProjectOriginal();
        return true;
    }
    // New-import outcome: `info` receives the edited form, including the fields that started
    // empty.
    if (info)
        *info = wizard.projectInfo();
    if (autoSearchMaps)
        *autoSearchMaps = wizard.autoSearchMaps();
    return true;
}
