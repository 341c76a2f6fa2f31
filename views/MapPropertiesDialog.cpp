#include "views/MapPropertiesDialog.h"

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
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <climits>

namespace {

const QStringList organisations = {QStringLiteral("8 Bit"), QStringLiteral("16 Bit (LoHi)"),
                                   QStringLiteral("16 Bit (HiLo)"), QStringLiteral("32 Bit")};
const QStringList numberFormats = {QStringLiteral("Decimale"), QStringLiteral("Esadecimale")};
const QString numberedSource = QStringLiteral("1,2,3,4...");
const QString epromSource = QStringLiteral("Eprom");
const QString unassigned = QStringLiteral("Non assegnato");

QLineEdit* readOnlyEdit(const QString& text, QWidget* parent)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setReadOnly(true);
    return edit;
}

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
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 16);
    if (!ok || value < 0)
        return false;
    *address = value;
    return true;
}

} // namespace

QString MapPropertiesDialog::addressText(int address)
{
    if (address < 0)
        return QString();
    return QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper();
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
    window->m_xReadFormat = window->m_xFormat;
    window->m_yReadFormat = window->m_yFormat;

    m_tabs->addTab(buildMapTab(), QStringLiteral("Mappa"));
    m_tabs->addTab(buildAxisTab(true), QStringLiteral("Asse X"));
    m_tabs->addTab(buildAxisTab(false), QStringLiteral("Asse Y"));
    auto* commentPage = new QWidget(m_tabs);
    auto* commentLayout = new QVBoxLayout(commentPage);
    m_comment = new QTextEdit(commentPage);
    m_comment->setPlaceholderText(QStringLiteral("Inserisci qui eventuali note sulla mappa..."));
    commentLayout->addWidget(m_comment);
    m_tabs->addTab(commentPage, QStringLiteral("Commento"));
    m_tabs->setCurrentIndex(qBound(0, tab, m_tabs->count() - 1));

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &MapPropertiesDialog::applyProperties);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &MapPropertiesDialog::cancelProperties);

    // Handlers are connected after the initial selections, so building triggers none of them.
    connect(m_map.organisation, &QComboBox::currentIndexChanged, this, &MapPropertiesDialog::previewValueFormat);
    connect(m_x.organisation, &QComboBox::currentIndexChanged, this, &MapPropertiesDialog::previewXAxisFormat);
    connect(m_y.organisation, &QComboBox::currentIndexChanged, this, &MapPropertiesDialog::previewYAxisFormat);
    connect(m_x.source, &QComboBox::currentTextChanged, this, &MapPropertiesDialog::applyXAxisSource);
    connect(m_y.source, &QComboBox::currentTextChanged, this, &MapPropertiesDialog::applyYAxisSource);
    connect(m_x.fromHexCursor, &QPushButton::clicked, this, &MapPropertiesDialog::takeXAxisFromHexCursor);
    connect(m_y.fromHexCursor, &QPushButton::clicked, this, &MapPropertiesDialog::takeYAxisFromHexCursor);
}

MapPropertiesDialog::~MapPropertiesDialog() = default;

QWidget* MapPropertiesDialog::buildMapTab()
{
    MapWindow* w = m_window;
    const MapDefinition& d = w->m_definition;
    const bool hasDefinition = w->m_hasDefinition;
    auto* page = new QWidget(m_tabs);
    auto* form = new QFormLayout(page);

    m_map.name = new QLineEdit(w->m_title, page);
    m_map.description = new QLineEdit(hasDefinition ? d.description : QString(), page);
    m_map.unit = new QLineEdit(hasDefinition ? d.unit : QString(), page);
    // Descriptions and units of imported maps belong to their description file.
    const bool imported = hasDefinition && (d.importSource == 1 || d.importSource == 2);
    m_map.description->setReadOnly(imported);
    m_map.unit->setReadOnly(imported);
    m_map.compuMethod = readOnlyEdit(hasDefinition ? d.compuMethod : QString(), page);
    auto addressOrNone = [](int address) { return address < 0 ? unassigned : addressText(address); };
    m_map.zAddress = readOnlyEdit(addressOrNone(w->m_mapOffset), page);
    m_map.xAddress = readOnlyEdit(addressOrNone(w->m_xAxisAddress), page);
    m_map.yAddress = readOnlyEdit(addressOrNone(w->m_yAxisAddress), page);
    m_map.type = comboBox({QStringLiteral("Valore singolo"), QStringLiteral("Monodimensionale"),
                           QStringLiteral("Bidimensionale"), QStringLiteral("2D Inverso")},
                          2, page);
    m_map.columns = spinBox(1, 1024, w->m_columns, page);
    m_map.rows = spinBox(1, 1024, w->m_rows, page);
    // The organisation in which the window reads and writes its values now.
    const int organisation = qBound(0, w->m_zFormat, int(organisations.size()) - 1);
    m_map.organisation = comboBox(organisations, organisation, page);
    w->m_zReadFormat = organisation;
    m_map.numberFormat = comboBox(numberFormats, 0, page);
    m_map.factor = scalingBox(w->m_factor, page);
    m_map.offset = scalingBox(w->m_offset, page);
    m_map.reciprocal = new QCheckBox(page);
    m_map.reciprocal->setChecked(w->m_reciprocal);
    m_map.decimals = spinBox(0, 8, w->m_decimals, page);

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
    const MapDefinition& d = w->m_definition;
    const bool hasDefinition = w->m_hasDefinition;
    AxisFields& f = xAxis ? m_x : m_y;
    auto* page = new QWidget(m_tabs);
    auto* form = new QFormLayout(page);

    const QString storedName = hasDefinition ? (xAxis ? d.xAxisName : d.yAxisName) : QString();
    f.name = new QLineEdit(storedName.isEmpty() ? (xAxis ? QStringLiteral("Asse X") : QStringLiteral("Asse Y"))
                                                : storedName,
                           page);
    f.unit = new QLineEdit(hasDefinition ? (xAxis ? d.xUnit : d.yUnit) : QString(), page);
    f.unit->setPlaceholderText(QStringLiteral("es. rpm, mg/ciclo, %, bar..."));
    f.compuMethod = readOnlyEdit(hasDefinition ? (xAxis ? d.xCompuMethod : d.yCompuMethod) : QString(), page);
    f.source = comboBox({numberedSource, epromSource}, (xAxis ? w->m_xSource : w->m_ySource) == 0 ? 0 : 1, page);

    auto* addressRow = new QWidget(page);
    auto* addressLayout = new QHBoxLayout(addressRow);
    addressLayout->setContentsMargins(0, 0, 0, 0);
    f.address = new QLineEdit(addressText(xAxis ? w->m_xAxisAddress : w->m_yAxisAddress), addressRow);
    f.address->setPlaceholderText(unassigned);
    f.fromHexCursor = new QPushButton(QStringLiteral("Come cursore Hexdump"), addressRow);
    addressLayout->addWidget(f.address);
    addressLayout->addWidget(f.fromHexCursor);
    (xAxis ? w->m_xAddressEdit : w->m_yAddressEdit) = f.address;

    f.organisation =
        comboBox(organisations, qBound(0, xAxis ? w->m_xFormat : w->m_yFormat, int(organisations.size()) - 1), page);
    f.numberFormat = comboBox(numberFormats, 0, page);
    const double factor = hasDefinition ? (xAxis ? d.xFactor : d.yFactor) : (xAxis ? w->m_xFactor : w->m_yFactor);
    const double offset =
        hasDefinition ? (xAxis ? d.xOffsetFactor : d.yOffsetFactor) : (xAxis ? w->m_xOffset : w->m_yOffset);
    f.factor = scalingBox(factor, page);
    f.offset = scalingBox(offset, page);
    f.decimals = spinBox(0, 8, xAxis ? w->m_xDecimals : w->m_yDecimals, page);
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
    if (!m_window || index < 0)
        return;
    m_window->m_zReadFormat = index;
    m_window->reloadValues();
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
    (xAxis ? m_window->m_xReadFormat : m_window->m_yReadFormat) = index;
    m_window->updateAxisLabels(xAxis);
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
    MapWindow* w = m_window;
    if (!w)
        return;
    MapDefinition& d = w->m_definition;
    QList<quint16>& values = xAxis ? w->m_xAxisValues : w->m_yAxisValues;
    if (text == numberedSource) {
        const int count = qMax(xAxis ? w->m_columns : w->m_rows, 0);
        values.clear();
        QStringList labels;
        for (int i = 1; i <= count; ++i) {
            values.append(quint16(i));
            labels.append(QString::number(i));
        }
        w->setAxisLabels(xAxis, labels);
        w->repaintPlots();
        (xAxis ? w->m_xSource : w->m_ySource) = 0;
        if (w->m_hasDefinition) {
            (xAxis ? d.xAxisSource : d.yAxisSource) = 0;
            (xAxis ? d.xAxis : d.yAxis) = values;
        }
    } else {
        (xAxis ? w->m_xSource : w->m_ySource) = 1;
        if (w->m_hasDefinition)
            (xAxis ? d.xAxisSource : d.yAxisSource) = 1;
        w->updateAxisLabels(xAxis);
        if (w->m_hasDefinition)
            (xAxis ? d.xAxis : d.yAxis) = values;
    }
    if (w->m_hasDefinition)
        emit w->mapDefinitionChanged(d);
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
    if (!m_window)
        return;
    (xAxis ? m_x : m_y).source->setCurrentText(epromSource);
    // The main window answers at once with setXAxisAddress / setYAxisAddress.
    if (xAxis)
        emit m_window->xAxisCursorRequested();
    else
        emit m_window->yAxisCursorRequested();
}

void MapPropertiesDialog::applyProperties()
{
    MapWindow* w = m_window;
    if (!w) {
        accept();
        return;
    }

    const QString name = m_map.name->text().trimmed();
    if (!name.isEmpty()) {
        w->m_title = name;
        w->setWindowTitle(name);
        emit w->mapNameChanged(w->m_mapOffset, name);
    }

    w->m_zFormat = w->m_zReadFormat;
    w->m_xFormat = w->m_xReadFormat;
    w->m_yFormat = w->m_yReadFormat;
    w->m_xSource = m_x.source->currentIndex();
    w->m_ySource = m_y.source->currentIndex();

    w->m_factor = m_map.factor->value();
    w->m_offset = m_map.offset->value();
    w->m_reciprocal = m_map.reciprocal->isChecked();
    w->m_decimals = m_map.decimals->value();
    w->m_xFactor = m_x.factor->value();
    w->m_xOffset = m_x.offset->value();
    w->m_xDecimals = m_x.decimals->value();
    w->m_yFactor = m_y.factor->value();
    w->m_yOffset = m_y.offset->value();
    w->m_yDecimals = m_y.decimals->value();
    const QString xName = m_x.name->text().trimmed();
    const QString xUnit = m_x.unit->text().trimmed();
    const QString yName = m_y.name->text().trimmed();
    const QString yUnit = m_y.unit->text().trimmed();

    if (w->m_xSource == 1)
        parseAddress(m_x.address->text(), &w->m_xAxisAddress);
    if (w->m_ySource == 1)
        parseAddress(m_y.address->text(), &w->m_yAxisAddress);
    if (w->m_xSource == 1)
        w->updateXAxisLabels();
    if (w->m_ySource == 1)
        w->updateYAxisLabels();

    if (w->m_hasDefinition) {
        MapDefinition& d = w->m_definition;
        d.dataType = w->m_zFormat;
        switch (w->m_zFormat) {
        case MapValues::Bits8:
            d.zElementSize = 1;
            break;
        case MapValues::Bits16LoHi:
            d.zElementSize = 2;
            d.littleEndian = true;
            break;
        case MapValues::Bits16HiLo:
            d.zElementSize = 2;
            d.littleEndian = false;
            break;
        case MapValues::Bits32:
            d.zElementSize = 4;
            break;
        default:
            break;
        }
        d.factor = w->m_factor;
        d.offset = w->m_offset;
        d.decimals = w->m_decimals;
        d.xAxisName = xName;
        d.xUnit = xUnit;
        d.xDecimals = w->m_xDecimals;
        d.xFactor = w->m_xFactor;
        d.xOffsetFactor = w->m_xOffset;
        d.xAxisOffset = w->m_xAxisAddress;
        d.xAxisSource = w->m_xSource;
        d.xAxis = w->m_xAxisValues;
        d.yAxisName = yName;
        d.yUnit = yUnit;
        d.yDecimals = w->m_yDecimals;
        d.yFactor = w->m_yFactor;
        d.yOffsetFactor = w->m_yOffset;
        d.yAxisOffset = w->m_yAxisAddress;
        d.yAxisSource = w->m_ySource;
        d.yAxis = w->m_yAxisValues;
        d.name = w->m_title;
        d.description = m_map.description->text().trimmed();
        d.unit = m_map.unit->text().trimmed();
        emit w->mapDefinitionChanged(d);
    }

    // The plain values under the new scaling; percentages and originals show
    // again at the next refresh.
    w->showPlainValues();

    accept();
}

void MapPropertiesDialog::cancelProperties()
{
    revertPreviews();
    reject();
}

void MapPropertiesDialog::revertPreviews()
{
    MapWindow* w = m_window;
    if (!w)
        return;
    w->m_zReadFormat = w->m_zFormat;
    w->m_xReadFormat = w->m_xFormat;
    w->m_yReadFormat = w->m_yFormat;
    w->reloadValues();
    w->updateXAxisLabels();
    w->updateYAxisLabels();
}
