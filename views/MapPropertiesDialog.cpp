/*
 * Builds the four-tab properties dialog of a MapWindow and turns its fields into window
 * operations. The constructor first starts the window's format preview, then builds the tabs from
 * the window's properties and definition. It connects the change handlers only afterwards, then
 * records `m_given` (the window's settings) and `m_shown` (what the fields display of them). The
 * organisation lists preview through the window and snap back when it refuses, and the source
 * lists and hex-cursor buttons act at once. OK compares the fields with `m_shown`, gives back
 * `m_given` for untouched boxes and hands the rest to `MapWindow::applyProperties`; Cancel reverts
 * the previews.
 */
#include "views/MapPropertiesDialog.h"

#include "firmware/OffsetText.h"
#include "prompts/Prompts.h"
#include "views/MapValues.h"
#include "views/MapWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <climits>

namespace {

// The position of a name in this list is the format number passed to the window, so every
// selection is bounded by its size.
const QStringList organisations = MapValues::organisationNames();
// Both number-format lists start on index 0.
const QStringList numberFormats = {QStringLiteral("Decimale"), QStringLiteral("Esadecimale")};
// `applyAxisSource` compares the source list's text with this string, and `fieldValues` uses the
// list's index, so the order of the two source items matters.
const QString numberedSource = QStringLiteral("1,2,3,4...");
const QString epromSource = QStringLiteral("Eprom");
// Shown as text in the read-only address boxes of the "Mappa" tab and as placeholder text in the
// axis address edits.
const QString unassigned = QStringLiteral("Non assegnato");

QLineEdit* readOnlyEdit(const QString& text, QWidget* parent)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setReadOnly(true);
    return edit;
}

// `QDoubleSpinBox` clamps to this range and rounds to six decimals, so a factor of 0.1234567 shows
// as 0.123457; `applyProperties` relies on `m_shown` to recognise such an untouched box.
QDoubleSpinBox* scalingBox(double value, QWidget* parent)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setDecimals(6);
    box->setRange(-1000000.0, 1000000.0);
    box->setValue(value);
    return box;
}

QSpinBox* spinBox(int minimum, int maximum, int value, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

QComboBox* comboBox(const QStringList& items, int current, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->addItems(items);
    box->setCurrentIndex(current);
    return box;
}

// A typed axis address: a hexadecimal int of 0 or more.
bool parseAddress(const QString& text, int* address)
{
    // Parsed in base 16 after trimming: "1A2B" gives 6699, while "-10" parses to -16 and is
    // rejected. An empty text or one beyond int range fails `ok`, and `*address` is left as it
    // was.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 16);
    if (!ok || value < 0)
        return false;
    *address = value;
    return true;
}

} // namespace

// Negative means no address, giving an empty text so the axis edit shows its placeholder.
QString MapPropertiesDialog::addressText(int address)
{
    if (address < 0)
        return QString();
    return OffsetText::hex8(address);
}

MapPropertiesDialog::MapPropertiesDialog(MapWindow* window, int tab)
    : QDialog(window)
    , m_window(window)
{
    setWindowTitle(QStringLiteral("Caratteristiche mappa"));
    resize(620, 560);
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);

    // The axes start from their applied organisations; the values from the one the list shows.
    window->startFormatPreview();

    // The tabs are added in the order the `tab` argument numbers them: 0 "Mappa", 1 "Asse X", 2
    // "Asse Y", 3 "Commento".
    m_tabs->addTab(buildMapTab(), QStringLiteral("Mappa"));
    m_tabs->addTab(buildAxisTab(true), QStringLiteral("Asse X"));
    m_tabs->addTab(buildAxisTab(false), QStringLiteral("Asse Y"));
    auto* commentPage = new QWidget(m_tabs);
    auto* commentLayout = new QVBoxLayout(commentPage);
    m_comment = new QTextEdit(commentPage);
    m_comment->setPlaceholderText(QStringLiteral("Inserisci qui eventuali note sulla mappa..."));
    commentLayout->addWidget(m_comment);
    m_tabs->addTab(commentPage, QStringLiteral("Commento"));
    // An out-of-range tab is clamped: 7 opens "Commento", -1 opens "Mappa".
    m_tabs->setCurrentIndex(qBound(0, tab, m_tabs->count() - 1));

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    // `accept()` is called only by `applyProperties` after the window takes the settings, so OK
    // with a refused change leaves the dialog open.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &MapPropertiesDialog::applyProperties);
    // The Cancel button goes through `cancelProperties`, which reverts the previews before
    // rejecting.
    connect(m_buttons, &QDialogButtonBox::rejected, this, &MapPropertiesDialog::cancelProperties);

    // Handlers are connected after the initial selections, so building triggers none of them.
    connect(m_map.organisation, &QComboBox::currentIndexChanged, this, &MapPropertiesDialog::previewValueFormat);
    // Each axis list previews only its own axis through the shared `previewAxisFormat`.
    connect(m_x.organisation, &QComboBox::currentIndexChanged, this, &MapPropertiesDialog::previewXAxisFormat);
    connect(m_y.organisation, &QComboBox::currentIndexChanged, this, &MapPropertiesDialog::previewYAxisFormat);
    // `currentTextChanged` also fires when `takeAxisFromHexCursor` switches the list to "Eprom",
    // sending the new source before the cursor request.
    connect(m_x.source, &QComboBox::currentTextChanged, this, &MapPropertiesDialog::applyXAxisSource);
    connect(m_y.source, &QComboBox::currentTextChanged, this, &MapPropertiesDialog::applyYAxisSource);

    // What the window gave and what its fields show of it, before the user
    // touches anything.
    m_given = window->properties();
    // Read right after building, so `m_shown` holds the rounded, clamped and defaulted values the
    // boxes display, not the window's own.
    m_shown = fieldValues();
    // Connected after `m_shown` is taken; a click changes fields only through the source list and
    // the window.
    connect(m_x.fromHexCursor, &QPushButton::clicked, this, &MapPropertiesDialog::takeXAxisFromHexCursor);
    connect(m_y.fromHexCursor, &QPushButton::clicked, this, &MapPropertiesDialog::takeYAxisFromHexCursor);
}

MapPropertiesDialog::~MapPropertiesDialog() = default;

QWidget* MapPropertiesDialog::buildMapTab()
{
    // The map tab is filled from a copy of the window's definition and properties taken once, when
    // the dialog is built.
    MapWindow* w = m_window;
    const MapDefinition d = w->definition();
    const bool hasDefinition = w->hasDefinition();
    const MapWindow::Properties p = w->properties();
    auto* page = new QWidget(m_tabs);
    auto* form = new QFormLayout(page);

    m_map.name = new QLineEdit(p.title, page);
    m_map.description = new QLineEdit(p.description, page);
    m_map.unit = new QLineEdit(p.unit, page);
    // Descriptions and units of imported maps belong to their description file.
    const bool imported = hasDefinition && (d.importSource == 1 || d.importSource == 2);
    m_map.description->setReadOnly(imported);
    m_map.unit->setReadOnly(imported);
    // Without a definition the COMPU_METHOD box stays empty.
    m_map.compuMethod = readOnlyEdit(hasDefinition ? d.compuMethod : QString(), page);
    auto addressOrNone = [](int address) { return address < 0 ? unassigned : addressText(address); };
    // The Z address comes from the window's map offset, and the X and Y addresses from the
    // properties; a negative one reads "Non assegnato".
    m_map.zAddress = readOnlyEdit(addressOrNone(w->mapOffset()), page);
    m_map.xAddress = readOnlyEdit(addressOrNone(p.x.address), page);
    m_map.yAddress = readOnlyEdit(addressOrNone(p.y.address), page);
    m_map.type = comboBox({QStringLiteral("Valore singolo"), QStringLiteral("Monodimensionale"),
                           QStringLiteral("Bidimensionale"), QStringLiteral("2D Inverso")},
                          2, page);
    // Columns and rows are clamped to 1..1024 by the spin box.
    m_map.columns = spinBox(1, 1024, w->columns(), page);
    m_map.rows = spinBox(1, 1024, w->rows(), page);
    // The organisation in which the window reads and writes its values now.
    m_map.organisation = comboBox(organisations, qBound(0, w->valueFormat(), int(organisations.size()) - 1), page);
    // The number format always starts on its first entry, not on a window setting.
    m_map.numberFormat = comboBox(numberFormats, 0, page);
    m_map.factor = scalingBox(p.factor, page);
    m_map.offset = scalingBox(p.offset, page);
    m_map.reciprocal = new QCheckBox(page);
    m_map.reciprocal->setChecked(p.reciprocal);
    // Decimals are shown clamped to 0..8, which `keep` in `applyProperties` undoes for an
    // untouched box.
    m_map.decimals = spinBox(0, 8, p.decimals, page);

    form->addRow(QStringLiteral("Nome:"), m_map.name);
    form->addRow(QStringLiteral("Descrizione:"), m_map.description);
    form->addRow(QStringLiteral("Unità:"), m_map.unit);
    form->addRow(QStringLiteral("COMPU_METHOD:"), m_map.compuMethod);
    form->addRow(QStringLiteral("Indirizzo iniziale Z:"), m_map.zAddress);
    form->addRow(QStringLiteral("Indirizzo asse X:"), m_map.xAddress);
    form->addRow(QStringLiteral("Indirizzo asse Y:"), m_map.yAddress);
    form->addRow(QStringLiteral("Tipo:"), m_map.type);
    form->addRow(QStringLiteral("Colonne:"), m_map.columns);
    form->addRow(QStringLiteral("Righe:"), m_map.rows);
    form->addRow(QStringLiteral("Organizzazione dati:"), m_map.organisation);
    form->addRow(QStringLiteral("Formato numeri:"), m_map.numberFormat);
    form->addRow(QStringLiteral("Fattore:"), m_map.factor);
    form->addRow(QStringLiteral("Offset:"), m_map.offset);
    form->addRow(QStringLiteral("Valore reciproco:"), m_map.reciprocal);
    form->addRow(QStringLiteral("Decimali:"), m_map.decimals);
    return page;
}

QWidget* MapPropertiesDialog::buildAxisTab(bool xAxis)
{
    MapWindow* w = m_window;
    const MapDefinition d = w->definition();
    const bool hasDefinition = w->hasDefinition();
    // The axis tab is built from the axis properties of one `properties()` call, X or Y by
    // `xAxis`; `f` is the matching field set the tab fills.
    const MapWindow::AxisProperties a = xAxis ? w->properties().x : w->properties().y;
    AxisFields& f = xAxis ? m_x : m_y;
    auto* page = new QWidget(m_tabs);
    auto* form = new QFormLayout(page);

    // An unnamed axis shows "Asse X" or "Asse Y". Since `m_shown` records that default, leaving it
    // gives back the empty name.
    f.name = new QLineEdit(a.name.isEmpty() ? (xAxis ? QStringLiteral("Asse X") : QStringLiteral("Asse Y")) : a.name,
                           page);
    f.unit = new QLineEdit(a.unit, page);
    f.unit->setPlaceholderText(QStringLiteral("es. rpm, mg/ciclo, %, bar..."));
    f.compuMethod = readOnlyEdit(hasDefinition ? (xAxis ? d.xCompuMethod : d.yCompuMethod) : QString(), page);
    // Source 0 selects the numbered entry; any other source value shows "Eprom".
    f.source = comboBox({numberedSource, epromSource}, a.source == 0 ? 0 : 1, page);

    auto* addressRow = new QWidget(page);
    auto* addressLayout = new QHBoxLayout(addressRow);
    addressLayout->setContentsMargins(0, 0, 0, 0);
    // A negative address gives an empty edit with the "Non assegnato" placeholder.
    f.address = new QLineEdit(addressText(a.address), addressRow);
    f.address->setPlaceholderText(unassigned);
    f.fromHexCursor = new QPushButton(QStringLiteral("Come cursore Hexdump"), addressRow);
    addressLayout->addWidget(f.address);
    addressLayout->addWidget(f.fromHexCursor);
    // The window is handed this axis's address edit.
    w->setAxisAddressField(xAxis, f.address);

    f.organisation = comboBox(organisations, qBound(0, w->axisFormat(xAxis), int(organisations.size()) - 1), page);
    f.numberFormat = comboBox(numberFormats, 0, page);
    // With a definition, the factor and offset shown are the definition's; an untouched box still
    // gives back the properties' value through `m_given`.
    const double factor = hasDefinition ? (xAxis ? d.xFactor : d.yFactor) : a.factor;
    const double offset = hasDefinition ? (xAxis ? d.xOffsetFactor : d.yOffsetFactor) : a.offset;
    f.factor = scalingBox(factor, page);
    f.offset = scalingBox(offset, page);
    f.decimals = spinBox(0, 8, a.decimals, page);
    // The invert box always starts unchecked.
    f.invert = new QCheckBox(page);

    form->addRow(QStringLiteral("Nome:"), f.name);
    form->addRow(QStringLiteral("Unità:"), f.unit);
    form->addRow(QStringLiteral("COMPU_METHOD:"), f.compuMethod);
    form->addRow(QStringLiteral("Fonte dei dati:"), f.source);
    form->addRow(QStringLiteral("Indirizzo iniziale:"), addressRow);
    form->addRow(QStringLiteral("Organizzazione dati:"), f.organisation);
    form->addRow(QStringLiteral("Formato numeri:"), f.numberFormat);
    form->addRow(QStringLiteral("Fattore:"), f.factor);
    form->addRow(QStringLiteral("Offset:"), f.offset);
    form->addRow(QStringLiteral("Decimali:"), f.decimals);
    form->addRow(QStringLiteral("Inverti asse:"), f.invert);
    return page;
}

void MapPropertiesDialog::previewValueFormat(int index)
{
    // An index of -1 (a list without a selection) is never previewed.
    if (!m_window || index < 0)
        return;
    QString refusal;
    // The window reports whether it accepted the preview; on refusal the list is set back to the
    // format the window still reads.
    if (!m_window->previewValueFormat(index, &refusal))
        refuseOrganisation(m_map.organisation, m_window->previewedValueFormat(), refusal);
}

void MapPropertiesDialog::previewXAxisFormat(int index)
{
    previewAxisFormat(true, index);
}

void MapPropertiesDialog::previewYAxisFormat(int index)
{
    previewAxisFormat(false, index);
}

void MapPropertiesDialog::previewAxisFormat(bool xAxis, int index)
{
    if (!m_window || index < 0)
        return;
    QString refusal;
    // The axis path mirrors `previewValueFormat`, choosing the X or Y list for the snap-back.
    if (!m_window->previewAxisFormat(xAxis, index, &refusal))
        refuseOrganisation((xAxis ? m_x : m_y).organisation, m_window->previewedAxisFormat(xAxis), refusal);
}

void MapPropertiesDialog::refuseOrganisation(QComboBox* list, int shown, const QString& refusal)
{
    {
        // The list goes back to what the window shows; no second preview.
        const QSignalBlocker blocker(list);
        // The blocker suppresses `currentIndexChanged`, so restoring the index does not start
        // another preview; the index is bounded to the list.
        list->setCurrentIndex(qBound(0, shown, list->count() - 1));
    }
    // The warning is shown after the blocker has gone out of scope, with the list already showing
    // the window's format.
    Prompts::warning(this, QStringLiteral("Caratteristiche mappa"), refusal);
}

void MapPropertiesDialog::applyXAxisSource(const QString& text)
{
    applyAxisSource(true, text);
}

void MapPropertiesDialog::applyYAxisSource(const QString& text)
{
    applyAxisSource(false, text);
}

void MapPropertiesDialog::applyAxisSource(bool xAxis, const QString& text)
{
    if (m_window)
        m_window->setAxisSource(xAxis, text == numberedSource ? 0 : 1);
}

void MapPropertiesDialog::takeXAxisFromHexCursor()
{
    takeAxisFromHexCursor(true);
}

void MapPropertiesDialog::takeYAxisFromHexCursor()
{
    takeAxisFromHexCursor(false);
}

void MapPropertiesDialog::takeAxisFromHexCursor(bool xAxis)
{
    // `m_window` is a `QPointer`, so it is null once the window has been destroyed.
    if (!m_window)
        return;
    (xAxis ? m_x : m_y).source->setCurrentText(epromSource);
    // The main window answers at once with setXAxisAddress / setYAxisAddress.
    if (xAxis)
        emit m_window->xAxisCursorRequested();
    else
        emit m_window->yAxisCursorRequested();
}

// With the window gone, OK just closes the dialog.
void MapPropertiesDialog::applyProperties()
{
    MapWindow* w = m_window;
    if (!w) {
        accept();
        return;
    }

    // A box the user left as it was shown gives the window's own value back:
    // the boxes show factors to six decimals and at most eight decimals, an
    // axis without a name as "Asse X", and texts with the blanks around them
    // that description files give them, none of which is a change of the
    // map. A text the user typed is taken trimmed.
    MapWindow::Properties p = fieldValues();
    // `keep` is generic so it serves doubles and ints alike. With given 0.1234567, shown 0.123457,
    // and the box untouched, `read` equals `shown` and becomes 0.1234567. A typed 0.5 is kept.
    const auto keep = [](auto& read, const auto& shown, const auto& given) {
        if (read == shown)
            read = given;
    };
    // Texts are resolved through `Prompts::textTaken` from the read, shown and given texts.
    const auto keepText = [](QString& read, const QString& shown, const QString& given) {
        read = Prompts::textTaken(read, shown, given);
    };
    keepText(p.title, m_shown.title, m_given.title);
    keepText(p.description, m_shown.description, m_given.description);
    keepText(p.unit, m_shown.unit, m_given.unit);
    keep(p.factor, m_shown.factor, m_given.factor);
    keep(p.offset, m_shown.offset, m_given.offset);
    keep(p.decimals, m_shown.decimals, m_given.decimals);
    // The pointers to members let one loop body treat the X and the Y axis.
    for (const auto axis : {&MapWindow::Properties::x, &MapWindow::Properties::y}) {
        MapWindow::AxisProperties& a = p.*axis;
        const MapWindow::AxisProperties& shown = m_shown.*axis;
        const MapWindow::AxisProperties& given = m_given.*axis;
        keep(a.factor, shown.factor, given.factor);
        keep(a.offset, shown.offset, given.offset);
        keep(a.decimals, shown.decimals, given.decimals);
        keepText(a.name, shown.name, given.name);
        keepText(a.unit, shown.unit, given.unit);
    }
    // A refused change leaves the dialog open, and the window as it was.
    QString refusal;
    // A refusal returns before `accept()`; the previews stay as they are.
    if (!w->applyProperties(p, &refusal)) {
        Prompts::warning(this, QStringLiteral("Caratteristiche mappa"), refusal);
        return;
    }

    accept();
}

// Reads the boxes as they stand, with no trimming and no restoring.
MapWindow::Properties MapPropertiesDialog::fieldValues() const
{
    MapWindow::Properties p;
    p.title = m_map.name->text();
    p.factor = m_map.factor->value();
    p.offset = m_map.offset->value();
    p.reciprocal = m_map.reciprocal->isChecked();
    p.decimals = m_map.decimals->value();
    p.description = m_map.description->text();
    p.unit = m_map.unit->text();
    const auto axis = [](const AxisFields& f) {
        MapWindow::AxisProperties a;
        // The source is the list's index: 0 numbered, 1 "Eprom".
        a.source = f.source->currentIndex();
        // A typed address that is not a hexadecimal number of 0 or more stays -1:
        // the axis keeps the address it has.
        parseAddress(f.address->text(), &a.address);
        // Factor, offset and decimals are the spin boxes' rounded, clamped values.
        a.factor = f.factor->value();
        a.offset = f.offset->value();
        a.decimals = f.decimals->value();
        a.name = f.name->text();
        a.unit = f.unit->text();
        return a;
    };
    // Both axes are read by the same lambda.
    p.x = axis(m_x);
    p.y = axis(m_y);
    return p;
}

void MapPropertiesDialog::cancelProperties()
{
    // The window's formats go back before `reject()` closes the dialog.
    revertPreviews();
    reject();
}

void MapPropertiesDialog::revertPreviews()
{
    // With no window left there is nothing to revert.
    if (m_window)
        m_window->revertFormatPreview();
}
