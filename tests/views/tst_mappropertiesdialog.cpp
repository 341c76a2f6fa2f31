// "Caratteristiche mappa": the fields a map window's dialog starts with, the
// previews of the data organisation, the axis sources, the axis from the hex
// cursor, OK and Cancel.
#include "importers/A2LParser.h"
#include "support/FakePrompts.h"
#include "support/MapTableCells.h"
#include "support/TestBytes.h"
#include "support/TestPaths.h"
#include "views/MapPropertiesDialog.h"
#include "views/MapValues.h"
#include "views/MapWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using Values = QList<quint16>;

// The image of the tests: a 1 x 2 map at 0, an X axis at 8, a Y axis at 12.
//   offset  0: 0x0201 0x0403 | 4: 0x0605 0x0807 | 8: 10 20 | 12: 300 | 14: 0xAAAA
QByteArray image()
{
    // Sixteen bytes in all; the 0xAAAA at 14 lets an X axis moved to 12 read two elements without
    // running past the end, as in typedAxisAddress.
    return words({0x0201, 0x0403, 0x0605, 0x0807, 10, 20, 300, 0xAAAA});
}

// Offsets match image(). The scalings are not neutral so previews and labels show them: the X
// label for 10 is 10 x 2 + 0.25 = "20.25" with 2 decimals, and the map cell for 0x0403 is 0x0403 x
// 0.5 + 1.
MapDefinition definition()
{
    MapDefinition d;
    d.name = QStringLiteral("Anticipo base");
    d.description = QStringLiteral("Anticipo di accensione");
    d.unit = QStringLiteral("°");
    d.compuMethod = QStringLiteral("CM_ANT");
    d.rows = 1;
    d.columns = 2;
    d.mapOffset = 0;
    d.xAxisOffset = 8;
    d.yAxisOffset = 12;
    d.factor = 0.5;
    d.offset = 1.0;
    d.decimals = 1;
    d.xAxisName = QStringLiteral("Giri");
    d.xUnit = QStringLiteral("rpm");
    d.xCompuMethod = QStringLiteral("CM_RPM");
    d.xFactor = 2.0;
    d.xOffsetFactor = 0.25;
    d.xDecimals = 2;
    // The Y axis value 300 times 3 gives the "900.0" row label seen in okAppliesTheFields.
    d.yFactor = 3.0;
    // The dialog's comment tab starts empty despite this, and OK does not overwrite it
    // (initialFields, controlsWithoutReadBack).
    d.comment = QStringLiteral("nota salvata");
    return d;
}

std::unique_ptr<MapWindow> openWindow(const MapDefinition& d, const QByteArray& bytes = image())
{
    // Current values are passed as zeros, yet the tests expect currentValues() to hold the words
    // read from the bytes at mapOffset. The window has no parent, and the unique_ptr owns it along
    // with any dialog parented to it.
    return std::make_unique<MapWindow>(d.rows, d.columns, d.xAxis, d.yAxis, Values(), Values(d.rows * d.columns, 0),
                                       bytes, d.mapOffset, d.xAxisOffset, d.yAxisOffset, d.headerOffset, nullptr,
                                       d.name, &d);
}

QStringList horizontalLabels(const MapWindow& window)
{
    QStringList labels;
    for (int c = 0; c < window.table()->columnCount(); ++c)
        labels.append(MapTableCells::headerText(window.table(), Qt::Horizontal, c));
    return labels;
}

QString cellText(const MapWindow& window, int row, int column)
{
    return MapTableCells::text(window.table(), row, column);
}

void clickOk(MapPropertiesDialog& dialog)
{
    // Clicking OK goes through the dialog's own checks; a refused OK leaves the dialog open with
    // result Rejected.
    dialog.buttons()->button(QDialogButtonBox::Ok)->click();
}

void clickCancel(MapPropertiesDialog& dialog)
{
    dialog.buttons()->button(QDialogButtonBox::Cancel)->click();
}

// Runs the window's dialog through the prompt seam with `steps` as the user.
void runDialog(MapWindow& window, FakePrompts& prompts, std::function<void(MapPropertiesDialog&)> steps)
{
    // FakePrompts stands in for the modal run of the dialog: steps act on the live dialog, and the
    // returned result() is what the window sees. If steps press neither button, the result is
    // whatever the dialog holds, which is how a closed dialog is modelled.
    prompts.answerDialog([steps](QDialog* dialog) {
        // The only dialog the window opens through this seam here is its properties dialog.
        auto* properties = static_cast<MapPropertiesDialog*>(dialog);
        steps(*properties);
        return properties->result();
    });
    window.showPropertiesDialog();
}

} // namespace

class TestMapPropertiesDialog : public QObject
{
    Q_OBJECT

private slots:
    void initialFields();
    void absentAddresses();
    void valueOrganisationShown_data();
    void valueOrganisationShown();
    void importedDescriptionIsReadOnly_data();
    void importedDescriptionIsReadOnly();
    void valuePreviewAndCancel_data();
    void valuePreviewAndCancel();
    void axisPreviewAndOk();
    void okAppliesTheFields();
    void untouchedFieldsKeepTheWindowsValues_data();
    void untouchedFieldsKeepTheWindowsValues();
    void realTextsKeepTheirBlanks_data();
    void realTextsKeepTheirBlanks();
    void namesOnOk_data();
    void namesOnOk();
    void controlsWithoutReadBack();
    void numberedAxisSourceStaysAfterCancel();
    void epromAxisSourceReadsTheImage();
    void typedAxisAddress_data();
    void typedAxisAddress();
    void organisationsPastTheImage_data();
    void organisationsPastTheImage();
    void hexCursorWithoutCursor();
    void windowWithoutDefinition();
    void addressFieldsReleasedWhenClosed();
};

// Builds the dialog directly; the second argument is the tab it opens on, so 1 opens on "Asse X".
void TestMapPropertiesDialog::initialFields()
{
    const auto window = openWindow(definition());
    MapPropertiesDialog dialog(window.get(), 1);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Caratteristiche mappa"));
    QCOMPARE(dialog.parentWidget(), window.get());
    QCOMPARE(dialog.size(), QSize(620, 560));
    QCOMPARE(dialog.tabs()->count(), 4);
    QCOMPARE(dialog.tabs()->tabText(0), QStringLiteral("Mappa"));
    QCOMPARE(dialog.tabs()->tabText(1), QStringLiteral("Asse X"));
    QCOMPARE(dialog.tabs()->tabText(2), QStringLiteral("Asse Y"));
    QCOMPARE(dialog.tabs()->tabText(3), QStringLiteral("Commento"));
    QCOMPARE(dialog.tabs()->currentIndex(), 1);

    const auto& m = dialog.mapFields();
    QCOMPARE(m.name->text(), QStringLiteral("Anticipo base"));
    QCOMPARE(m.description->text(), QStringLiteral("Anticipo di accensione"));
    QCOMPARE(m.unit->text(), QStringLiteral("°"));
    QVERIFY(!m.description->isReadOnly());
    QCOMPARE(m.compuMethod->text(), QStringLiteral("CM_ANT"));
    // For a map made in the editor (importSource 0) the description is editable but the compu
    // method is not.
    QVERIFY(m.compuMethod->isReadOnly());
    // Addresses are shown as 8 upper-case hex digits, so offset 12 reads "0000000C"; all three are
    // read-only on the map tab.
    QCOMPARE(m.zAddress->text(), QStringLiteral("00000000"));
    QCOMPARE(m.xAddress->text(), QStringLiteral("00000008"));
    QCOMPARE(m.yAddress->text(), QStringLiteral("0000000C"));
    QVERIFY(m.zAddress->isReadOnly() && m.xAddress->isReadOnly() && m.yAddress->isReadOnly());
    QCOMPARE(m.type->count(), 4);
    QCOMPARE(m.type->currentText(), QStringLiteral("Bidimensionale"));
    QCOMPARE(m.columns->value(), 2);
    QCOMPARE(m.columns->maximum(), 1024);
    QCOMPARE(m.rows->value(), 1);
    QCOMPARE(m.rows->minimum(), 1);
    QCOMPARE(m.organisation->currentText(), QStringLiteral("16 Bit (LoHi)"));
    QCOMPARE(m.numberFormat->currentText(), QStringLiteral("Decimale"));
    QCOMPARE(m.factor->value(), 0.5);
    QCOMPARE(m.factor->decimals(), 6);
    QCOMPARE(m.factor->minimum(), -1000000.0);
    QCOMPARE(m.offset->value(), 1.0);
    QVERIFY(!m.reciprocal->isChecked());
    QCOMPARE(m.decimals->value(), 1);
    QCOMPARE(m.decimals->maximum(), 8);

    const auto& x = dialog.xAxisFields();
    QCOMPARE(x.name->text(), QStringLiteral("Giri"));
    QCOMPARE(x.unit->text(), QStringLiteral("rpm"));
    QCOMPARE(x.unit->placeholderText(), QStringLiteral("es. rpm, mg/ciclo, %, bar..."));
    QCOMPARE(x.compuMethod->text(), QStringLiteral("CM_RPM"));
    // The source shows "Eprom" because the X axis has an address; item 0 is the numbered source.
    QCOMPARE(x.source->currentText(), QStringLiteral("Eprom"));
    QCOMPARE(x.source->itemText(0), QStringLiteral("1,2,3,4..."));
    QCOMPARE(x.address->text(), QStringLiteral("00000008"));
    QCOMPARE(x.fromHexCursor->text(), QStringLiteral("Come cursore Hexdump"));
    QCOMPARE(x.organisation->currentText(), QStringLiteral("16 Bit (LoHi)"));
    QCOMPARE(x.factor->value(), 2.0);
    QCOMPARE(x.offset->value(), 0.25);
    QCOMPARE(x.decimals->value(), 2);
    QVERIFY(!x.invert->isChecked());
    const auto& y = dialog.yAxisFields();
    // The definition gives the Y axis no name, so the field shows the default "Asse Y".
    QCOMPARE(y.name->text(), QStringLiteral("Asse Y"));
    QCOMPARE(y.factor->value(), 3.0);
    QCOMPARE(y.address->text(), QStringLiteral("0000000C"));

    // Empty although the definition holds "nota salvata".
    QVERIFY(dialog.commentEdit()->toPlainText().isEmpty());
    QCOMPARE(dialog.commentEdit()->placeholderText(), QStringLiteral("Inserisci qui eventuali note sulla mappa..."));
}

// An offset of -1 marks an axis as absent.
void TestMapPropertiesDialog::absentAddresses()
{
    // An absent axis is shown as absent, never as "-0000001".
    MapDefinition d = definition();
    d.xAxisOffset = -1;
    d.yAxisOffset = -1;
    const auto window = openWindow(d);
    MapPropertiesDialog dialog(window.get(), 0);
    QCOMPARE(dialog.mapFields().xAddress->text(), QStringLiteral("Non assegnato"));
    QCOMPARE(dialog.mapFields().yAddress->text(), QStringLiteral("Non assegnato"));
    // On the axis tabs an absent address is an empty field with a placeholder, not a text.
    QCOMPARE(dialog.xAxisFields().address->text(), QString());
    QCOMPARE(dialog.xAxisFields().address->placeholderText(), QStringLiteral("Non assegnato"));
    QCOMPARE(dialog.yAxisFields().address->text(), QString());
    // addressText pads to 8 digits, so 0xA2B4 becomes "0000A2B4", and -1 gives an empty text.
    QCOMPARE(MapPropertiesDialog::addressText(-1), QString());
    QCOMPARE(MapPropertiesDialog::addressText(0xA2B4), QStringLiteral("0000A2B4"));

    // OK with the empty field keeps the axis absent.
    QSignalSpy definitions(window.get(), &MapWindow::mapDefinitionChanged);
    // OK with the empty field must keep -1, in the window and in the definition sent.
    clickOk(dialog);
    QCOMPARE(window->xAxisAddress(), -1);
    QCOMPARE(definitions.last().first().value<MapDefinition>().xAxisOffset, -1);
}

void TestMapPropertiesDialog::valueOrganisationShown_data()
{
    // dataType is the list index the tests use: 0 "8 Bit", 1 "16 Bit (LoHi)", 2 "16 Bit (HiLo)", 3
    // "32 Bit".
    QTest::addColumn<int>("dataType");
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1") << 0 << 1 << true << "8 Bit";
    QTest::newRow("2 LoHi") << 1 << 2 << true << "16 Bit (LoHi)";
    QTest::newRow("2 HiLo") << 2 << 2 << false << "16 Bit (HiLo)";
    QTest::newRow("4") << 3 << 4 << true << "32 Bit";
    // Description files give a word its data type whatever its byte order,
    // and a float of a big-endian file keeps its byte order.
    QTest::newRow("2 HiLo, data type of any word") << 1 << 2 << false << "16 Bit (HiLo)";
    QTest::newRow("4 high byte first") << 3 << 4 << false << "32 Bit";
    // The window reads elements of other sizes as 16 bit low byte first; the
    // dialog shows that, so OK alone does not change the map.
    QTest::newRow("3") << 1 << 3 << true << "16 Bit (LoHi)";
    QTest::newRow("8 (a double)") << 1 << 8 << true << "16 Bit (LoHi)";
}

void TestMapPropertiesDialog::valueOrganisationShown()
{
    QFETCH(int, dataType);
    QFETCH(int, elementSize);
    QFETCH(bool, littleEndian);
    QFETCH(QString, shown);
    MapDefinition d = definition();
    d.dataType = dataType;
    d.zElementSize = elementSize;
    d.littleEndian = littleEndian;
    // 64 zero bytes, so every organisation fits in the image.
    const auto window = openWindow(d, QByteArray(64, '\0'));
    MapPropertiesDialog dialog(window.get(), 0);
    QCOMPARE(dialog.mapFields().organisation->currentText(), shown);

    // The list left as it was shown is no change of the map's organisation.
    QSignalSpy definitions(window.get(), &MapWindow::mapDefinitionChanged);
    // Only the factor changes; the organisation untouched must send dataType, zElementSize and
    // littleEndian exactly as held, so the "3" row still sends size 3, not 2.
    dialog.mapFields().factor->setValue(2);
    clickOk(dialog);
    QCOMPARE(definitions.size(), 1);
    const auto sent = definitions.first().first().value<MapDefinition>();
    QCOMPARE(sent.dataType, dataType);
    QCOMPARE(sent.zElementSize, elementSize);
    QCOMPARE(sent.littleEndian, littleEndian);
    QCOMPARE(sent.factor, 2.0);
}

void TestMapPropertiesDialog::importedDescriptionIsReadOnly_data()
{
    QTest::addColumn<int>("importSource");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("made in the editor") << 0 << false;
    QTest::newRow("A2L / DAMOS") << 1 << true;
    QTest::newRow("WinOLS") << 2 << true;
}

// importSource 0 leaves the description and unit editable, while 1 and 2 make them read-only. In
// every row the untouched description keeps its blanks on OK, unlike a typed text, which
// okAppliesTheFields shows is trimmed.
void TestMapPropertiesDialog::importedDescriptionIsReadOnly()
{
    QFETCH(int, importSource);
    QFETCH(bool, readOnly);
    MapDefinition d = definition();
    d.importSource = importSource;
    d.description = QStringLiteral("  Descrizione importata ");
    const auto window = openWindow(d);
    MapPropertiesDialog dialog(window.get(), 0);
    QCOMPARE(dialog.mapFields().description->isReadOnly(), readOnly);
    QCOMPARE(dialog.mapFields().unit->isReadOnly(), readOnly);
    QSignalSpy definitions(window.get(), &MapWindow::mapDefinitionChanged);
    clickOk(dialog);
    QCOMPARE(definitions.size(), 1);
    const auto sent = definitions.first().first().value<MapDefinition>();
    QCOMPARE(sent.description, QStringLiteral("  Descrizione importata "));
    QCOMPARE(sent.unit, QStringLiteral("°"));
    QCOMPARE(sent.importSource, importSource);
}

void TestMapPropertiesDialog::valuePreviewAndCancel_data()
{
    QTest::addColumn<bool>("throughCancel"); // else the dialog is closed another way (Escape, close button)
    QTest::newRow("Cancel") << true;
    QTest::newRow("closed") << false;
}

void TestMapPropertiesDialog::valuePreviewAndCancel()
{
    QFETCH(bool, throughCancel);
    const auto window = openWindow(definition());
    // 16-bit LoHi at offsets 0 and 2.
    QCOMPARE(window->currentValues(), (Values{0x0201, 0x0403}));
    FakePrompts prompts;
    QSignalSpy definitions(window.get(), &MapWindow::mapDefinitionChanged);
    QSignalSpy names(window.get(), &MapWindow::mapNameChanged);
    Values previewed;
    QString previewText;
    runDialog(*window, prompts, [&](MapPropertiesDialog& dialog) {
        // The list change previews at once: 32-bit elements sit at 0 and 4, so the second value is
        // now 0x0605 and its cell shows 0x0605 x 0.5 + 1 = 771.5.
        dialog.mapFields().organisation->setCurrentText(QStringLiteral("32 Bit"));
        previewed = window->currentValues();
        previewText = cellText(*window, 0, 1);
        // The factor is changed after the preview was captured, so previewText still uses factor
        // 0.5.
        dialog.mapFields().factor->setValue(10);
        // In the "closed" row the steps end without a button, which stands for Escape or the close
        // button; the window must restore just the same.
        if (throughCancel)
            clickCancel(dialog);
    });
    QCOMPARE(previewed, (Values{0x0201, 0x0605}));
    QCOMPARE(previewText, QString::number(0x0605 * 0.5 + 1, 'f', 1));
    // Back to the applied organisation and scaling; nothing sent.
    QCOMPARE(window->currentValues(), (Values{0x0201, 0x0403}));
    // After the dialog ends, the cell shows 0x0403 x 0.5 + 1 = 514.5 under the applied scaling,
    // not factor 10.
    QCOMPARE(cellText(*window, 0, 1), QString::number(0x0403 * 0.5 + 1, 'f', 1));
    QCOMPARE(window->editElementSize(), 2);
    QVERIFY(definitions.isEmpty());
    QVERIFY(names.isEmpty());
}

// The X axis preview updates the labels while the dialog is open, and OK both keeps the preview
// and sends it in the definition.
void TestMapPropertiesDialog::axisPreviewAndOk()
{
    const auto window = openWindow(definition());
    QCOMPARE(window->xAxisValues(), (Values{10, 20}));
    FakePrompts prompts;
    QSignalSpy definitions(window.get(), &MapWindow::mapDefinitionChanged);
    QStringList previewLabels;
    runDialog(*window, prompts, [&](MapPropertiesDialog& dialog) {
        dialog.xAxisFields().organisation->setCurrentText(QStringLiteral("8 Bit"));
        previewLabels = horizontalLabels(*window);
        clickOk(dialog);
    });
    // 8-bit X axis at 8: bytes 10 and 0; labels x 2 + 0.25 with 2 decimals.
    QCOMPARE(previewLabels, (QStringList{"20.25", "0.25"}));
    QCOMPARE(window->xAxisValues(), (Values{10, 0}));
    QCOMPARE(horizontalLabels(*window), (QStringList{"20.25", "0.25"}));
    QCOMPARE(definitions.size(), 1);
    const auto sent = definitions.first().first().value<MapDefinition>();
    QCOMPARE(sent.xAxis, (Values{10, 0}));

    // Applied: a later cancelled dialog keeps the 8-bit axis.
    runDialog(*window, prompts, [](MapPropertiesDialog& dialog) {
        QCOMPARE(dialog.xAxisFields().organisation->currentText(), QStringLiteral("8 Bit"));
        clickCancel(dialog);
    });
    QCOMPARE(window->xAxisValues(), (Values{10, 0}));
}

void TestMapPropertiesDialog::untouchedFieldsKeepTheWindowsValues_data()
{
    // The map holds a value its field cannot show as it is, or a text with
    // blanks around it (as description files hold them); OK after another
    // field changed sends the map's own value, a value typed in that field
    // the typed one (texts trimmed).
    QTest::addColumn<QString>("key"); // the member, as a map pack stores it
    QTest::addColumn<QJsonValue>("held");
    QTest::addColumn<bool>("typed"); // the user types 4 in the field (a text: "  Regime ")
    QTest::addColumn<QJsonValue>("sent");
    // 0.0078125 has seven decimals, one more than the six the factor box shows.
    QTest::newRow("factor of an import") << "factor" << QJsonValue(0.0078125) << false << QJsonValue(0.0078125);
    QTest::newRow("factor typed") << "factor" << QJsonValue(0.0078125) << true << QJsonValue(4.0);
    QTest::newRow("offset") << "offset" << QJsonValue(-0.00000123) << false << QJsonValue(-0.00000123);
    // 10 decimals is past the box's maximum of 8, so the box cannot hold the value as it is.
    QTest::newRow("decimals past the box") << "decimals" << QJsonValue(10) << false << QJsonValue(10);
    QTest::newRow("decimals typed") << "decimals" << QJsonValue(10) << true << QJsonValue(4);
    QTest::newRow("X axis factor") << "xFactor" << QJsonValue(1.0 / 1024) << false << QJsonValue(1.0 / 1024);
    QTest::newRow("Y axis offset") << "yOffsetFactor" << QJsonValue(0.1234567) << false << QJsonValue(0.1234567);
    QTest::newRow("Y axis decimals") << "yDecimals" << QJsonValue(12) << false << QJsonValue(12);
    // An empty X name field shows the default "Asse X" (see windowWithoutDefinition), yet an
    // untouched field must send the empty name, not the default.
    QTest::newRow("X axis without a name") << "xAxisName" << QJsonValue("") << false << QJsonValue("");
    QTest::newRow("X axis named") << "xAxisName" << QJsonValue("") << true << QJsonValue("Regime");
    const QJsonValue description(" fault record updation enable switch");
    QTest::newRow("description with a blank before it") << "description" << description << false << description;
    QTest::newRow("description typed") << "description" << description << true << QJsonValue("Regime");
    QTest::newRow("unit with blanks in and after it") << "unit" << QJsonValue("U/  min  ") << false
                                                      << QJsonValue("U/  min  ");
    QTest::newRow("unit typed") << "unit" << QJsonValue("U/  min  ") << true << QJsonValue("Regime");
    QTest::newRow("X axis unit with blanks") << "xUnit" << QJsonValue(" rpm ") << false << QJsonValue(" rpm ");
    QTest::newRow("X axis name with blanks") << "xAxisName" << QJsonValue("Giri  ") << false << QJsonValue("Giri  ");
    QTest::newRow("Y axis name with blanks") << "yAxisName" << QJsonValue("  Carico") << false
                                             << QJsonValue("  Carico");
    QTest::newRow("Y axis unit with blanks") << "yUnit" << QJsonValue("% ") << false << QJsonValue("% ");
    QTest::newRow("Y axis unit typed") << "yUnit" << QJsonValue("% ") << true << QJsonValue("Regime");
}

void TestMapPropertiesDialog::untouchedFieldsKeepTheWindowsValues()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, held);
    QFETCH(bool, typed);
    QFETCH(QJsonValue, sent);
    // The definition goes through its JSON form so any member can be set by key.
    QJsonObject stored = definition().toJson();
    stored.insert(key, held);
    const auto window = openWindow(MapDefinition::fromJson(stored));
    FakePrompts prompts;
    QSignalSpy definitions(window.get(), &MapWindow::mapDefinitionChanged);
    // The other field changed: the description, or the unit for a row of the description.
    const QString other = key == QLatin1String("description") ? QStringLiteral("unit") : QStringLiteral("description");
    runDialog(*window, prompts, [&](MapPropertiesDialog& dialog) {
        const auto& m = dialog.mapFields();
        const auto& x = dialog.xAxisFields();
        const auto& y = dialog.yAxisFields();
        const QHash<QString, QLineEdit*> texts = {{"description", m.description}, {"unit", m.unit},
                                                  {"xAxisName", x.name},          {"xUnit", x.unit},
                                                  {"yAxisName", y.name},          {"yUnit", y.unit}};
        texts.value(other)->setText(QStringLiteral("Altra descrizione"));
        if (typed) {
            const QHash<QString, QDoubleSpinBox*> reals = {{"factor", m.factor},    {"offset", m.offset},
                                                           {"xFactor", x.factor},   {"xOffsetFactor", x.offset},
                                                           {"yFactor", y.factor},   {"yOffsetFactor", y.offset}};
            const QHash<QString, QSpinBox*> counts = {
                {"decimals", m.decimals}, {"xDecimals", x.decimals}, {"yDecimals", y.decimals}};
            // The kind of box the key belongs to decides whether 4 or "  Regime " is typed; a
            // typed text arrives trimmed as "Regime".
            if (reals.contains(key))
                reals.value(key)->setValue(4);
            else if (counts.contains(key))
                counts.value(key)->setValue(4);
            else
                texts.value(key)->setText(QStringLiteral("  Regime "));
        }
        clickOk(dialog);
    });
    QCOMPARE(definitions.size(), 1);
    const QJsonObject out = definitions.first().first().value<MapDefinition>().toJson();
    QCOMPARE(out.value(key), sent);
    QCOMPARE(out.value(other).toString(), QStringLiteral("Altra descrizione"));
    // Every other member the dialog shows goes out as the window held it.
    for (const QString shown : {"factor", "offset", "decimals", "xFactor", "xOffsetFactor", "xDecimals", "yFactor",
                                 "yOffsetFactor", "yDecimals", "xAxisName", "yAxisName", "xUnit", "yUnit", "unit",
                                 "description", "name", "dataType", "zElementSize", "littleEndian"}) {
        if (shown != key && shown != other)
            QCOMPARE(out.value(shown), stored.value(shown));
    }
}

void TestMapPropertiesDialog::realTextsKeepTheirBlanks_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("ASAM demo (units \"U/  min  \")") << "asam_demo_v171/ASAP2_Demo_V171.a2l";
    QTest::newRow("OEM description (\" fault record updation enable switch\")") << "oem_a2l_misc/vxcc0_etk.a2l";
}

void TestMapPropertiesDialog::realTextsKeepTheirBlanks()
{
    // Every map of a real description file that holds a text with blanks
    // around it, in a box of the dialog: OK after a new factor sends its
    // texts as the map holds them.
    QFETCH(QString, file);
    const QString path = realDataPath(file);
    // realDataPath gives an empty path when the files are not there, and the test is skipped.
    if (path.isEmpty())
        QSKIP("real test data not present");
    A2LParser::Result parsed;
    QVERIFY(A2LParser::parse(path, parsed));
    const QStringList texts = {"description", "unit", "xAxisName", "xUnit", "yAxisName", "yUnit"};
    int checked = 0;
    for (const MapDefinition& map : std::as_const(parsed.maps)) {
        const QJsonObject held = map.toJson();
        // Only maps with at least one of the six texts differing from its trimmed form are
        // checked.
        const bool blanks = std::any_of(texts.cbegin(), texts.cend(), [&](const QString& key) {
            const QString text = held.value(key).toString();
            return text != text.trimmed();
        });
        if (!blanks)
            continue;
        ++checked;
        // Built with an empty image, since only the texts are compared.
        const auto window = openWindow(map, QByteArray());
        QSignalSpy definitions(window.get(), &MapWindow::mapDefinitionChanged);
        MapPropertiesDialog dialog(window.get(), 0);
        dialog.mapFields().factor->setValue(2);
        clickOk(dialog);
        QCOMPARE(definitions.size(), 1);
        const QJsonObject sent = definitions.first().first().value<MapDefinition>().toJson();
        for (const QString& key : texts)
            QVERIFY2(sent.value(key) == held.value(key), qPrintable(map.name + QLatin1Char(' ') + key));
    }
    // Guarantees the file really holds such a map, so the loop cannot pass by checking nothing.
    QVERIFY(checked > 0);
}

void TestMapPropertiesDialog::okAppliesTheFields()
{
    const auto window = openWindow(definition());
    FakePrompts prompts;
    QSignalSpy definitions(window.get(), &MapWindow::mapDefinitionChanged);
    QSignalSpy names(window.get(), &MapWindow::mapNameChanged);
    // Percent mode is turned on before the dialog; the existing comment below notes the cells
    // still show plain scaled values.
    window->setPercentMode(true);
    runDialog(*window, prompts, [](MapPropertiesDialog& dialog) {
        const auto& m = dialog.mapFields();
        // Typed texts are trimmed on OK: name, description, unit and X name all arrive without
        // their blanks.
        m.name->setText(QStringLiteral("  Anticipo corretto  "));
        m.description->setText(QStringLiteral(" Nuova descrizione "));
        m.unit->setText(QStringLiteral("gradi "));
        m.organisation->setCurrentText(QStringLiteral("16 Bit (HiLo)"));
        m.factor->setValue(0.25);
        m.offset->setValue(-2);
        m.decimals->setValue(2);
        const auto& x = dialog.xAxisFields();
        x.name->setText(QStringLiteral(" Regime "));
        x.unit->setText(QStringLiteral("giri/min"));
        x.factor->setValue(1);
        x.offset->setValue(0);
        x.decimals->setValue(0);
        const auto& y = dialog.yAxisFields();
        y.name->setText(QStringLiteral("Carico"));
        y.unit->setText(QStringLiteral("%"));
        y.decimals->setValue(1);
        clickOk(dialog);
    });

    QCOMPARE(window->title(), QStringLiteral("Anticipo corretto"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Anticipo corretto"));
    QCOMPARE(names.size(), 1);
    // The name signal carries 0 and the trimmed name.
    QCOMPARE(names.first(), (QList<QVariant>{0, QStringLiteral("Anticipo corretto")}));
    QCOMPARE(definitions.size(), 1);
    const auto d = definitions.first().first().value<MapDefinition>();
    QCOMPARE(d.name, QStringLiteral("Anticipo corretto"));
    QCOMPARE(d.description, QStringLiteral("Nuova descrizione"));
    QCOMPARE(d.unit, QStringLiteral("gradi"));
    // "16 Bit (HiLo)" becomes dataType 2, size 2, big-endian, matching the table in
    // valueOrganisationShown_data.
    QCOMPARE(d.dataType, 2);
    QCOMPARE(d.zElementSize, 2);
    QVERIFY(!d.littleEndian);
    QCOMPARE(d.factor, 0.25);
    QCOMPARE(d.offset, -2.0);
    QCOMPARE(d.decimals, 2);
    QCOMPARE(d.xAxisName, QStringLiteral("Regime"));
    QCOMPARE(d.xUnit, QStringLiteral("giri/min"));
    QCOMPARE(d.xFactor, 1.0);
    QCOMPARE(d.xOffsetFactor, 0.0);
    QCOMPARE(d.xDecimals, 0);
    // The axes keep their addresses and source, and their values as read from the image.
    QCOMPARE(d.xAxisOffset, 8);
    QCOMPARE(d.xAxisSource, 1);
    QCOMPARE(d.xAxis, (Values{10, 20}));
    QCOMPARE(d.yAxisName, QStringLiteral("Carico"));
    QCOMPARE(d.yUnit, QStringLiteral("%"));
    QCOMPARE(d.yDecimals, 1);
    QCOMPARE(d.yAxisOffset, 12);
    QCOMPARE(d.yAxis, (Values{300}));
    QCOMPARE(window->definition().name, d.name);
    QCOMPARE(window->definition().zElementSize, 2);

    // Values re-read high byte first, shown plainly under the new scaling
    // although the percent option is on; axis labels re-read with the new scaling.
    QCOMPARE(window->currentValues(), (Values{0x0102, 0x0304}));
    // 0x0102 x 0.25 - 2 = 62.50 and 0x0304 x 0.25 - 2 = 191.00, with the 2 decimals just set.
    QCOMPARE(cellText(*window, 0, 0), QString::number(0x0102 * 0.25 - 2, 'f', 2));
    QCOMPARE(cellText(*window, 0, 1), QString::number(0x0304 * 0.25 - 2, 'f', 2));
    // X factor 1, offset 0 and 0 decimals give the bare values 10 and 20.
    QCOMPARE(horizontalLabels(*window), (QStringList{"10", "20"}));
    // The Y row label is 300 x 3 with the 1 decimal just set.
    QCOMPARE(MapTableCells::headerText(window->table(), Qt::Vertical, 0), QStringLiteral("900.0"));
    QCOMPARE(window->editLittleEndian(), false);
}

void TestMapPropertiesDialog::namesOnOk_data()
{
    QTest::addColumn<QString>("mapName");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("nameSent");
    // A blank name leaves the title and sends no name signal; retyping the same name still sends
    // it; an unnamed map's field shows the window title "Mappa 2 x 1", and OK stores it as the
    // name.
    QTest::newRow("emptied name keeps the title") << "Anticipo" << "   " << "Anticipo" << false;
    QTest::newRow("unchanged name is sent again") << "Anticipo" << "Anticipo" << "Anticipo" << true;
    QTest::newRow("unnamed map stores its title") << "" << "Mappa 2 x 1" << "Mappa 2 x 1" << true;
}

void TestMapPropertiesDialog::namesOnOk()
{
    QFETCH(QString, mapName);
    QFETCH(QString, typed);
    QFETCH(QString, title);
    QFETCH(bool, nameSent);
    MapDefinition d = definition();
    d.name = mapName;
    const auto window = openWindow(d);
    QSignalSpy names(window.get(), &MapWindow::mapNameChanged);
    QSignalSpy definitions(window.get(), &MapWindow::mapDefinitionChanged);
    MapPropertiesDialog dialog(window.get(), 0);
    // The name field starts from the window's title, not from the definition's name.
    QCOMPARE(dialog.mapFields().name->text(), window->title());
    dialog.mapFields().name->setText(typed);
    clickOk(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(window->title(), title);
    QCOMPARE(names.size(), nameSent ? 1 : 0);
    QCOMPARE(definitions.size(), 1);
    // In every row the definition sent carries the resulting title as its name.
    QCOMPARE(definitions.first().first().value<MapDefinition>().name, title);
}

// Two windows get the same definition: one is accepted untouched, and in the other the type, size,
// number format, invert and comment controls are changed first. The definitions sent must be
// identical, so OK reads none of these controls back.
void TestMapPropertiesDialog::controlsWithoutReadBack()
{
    const auto plainWindow = openWindow(definition());
    MapPropertiesDialog plainDialog(plainWindow.get(), 0);
    QSignalSpy plainSent(plainWindow.get(), &MapWindow::mapDefinitionChanged);
    clickOk(plainDialog);

    const auto window = openWindow(definition());
    MapPropertiesDialog dialog(window.get(), 0);
    QSignalSpy sent(window.get(), &MapWindow::mapDefinitionChanged);
    dialog.mapFields().type->setCurrentIndex(0);
    dialog.mapFields().columns->setValue(7);
    dialog.mapFields().rows->setValue(9);
    dialog.mapFields().numberFormat->setCurrentIndex(1);
    dialog.xAxisFields().numberFormat->setCurrentIndex(1);
    dialog.yAxisFields().numberFormat->setCurrentIndex(1);
    dialog.xAxisFields().invert->setChecked(true);
    dialog.yAxisFields().invert->setChecked(true);
    dialog.commentEdit()->setPlainText(QStringLiteral("una nota"));
    clickOk(dialog);

    QCOMPARE(sent.size(), 1);
    QCOMPARE(plainSent.size(), 1);
    const auto changed = sent.first().first().value<MapDefinition>();
    const auto plain = plainSent.first().first().value<MapDefinition>();
    QCOMPARE(changed.toJson(), plain.toJson());
    QCOMPARE(changed.comment, QStringLiteral("nota salvata"));
    QCOMPARE(window->rows(), 1);
    // The window keeps its 1 x 2 size despite the 7 x 9 typed.
    QCOMPARE(window->columns(), 2);
}

void TestMapPropertiesDialog::numberedAxisSourceStaysAfterCancel()
{
    MapDefinition d = definition();
    d.columns = 3;
    // Three columns, so the X axis at 6 reads three words; the map's six bytes end where the axis
    // starts.
    d.xAxisOffset = 6; // 0x0807, 10, 20
    const auto window = openWindow(d, image() + QByteArray(8, '\0'));
    FakePrompts prompts;
    QSignalSpy definitions(window.get(), &MapWindow::mapDefinitionChanged);
    QStringList numberedLabels;
    runDialog(*window, prompts, [&](MapPropertiesDialog& dialog) {
        // Choosing the numbered source applies at once: labels become 1, 2, 3, and one definition
        // is sent before Cancel is pressed.
        dialog.xAxisFields().source->setCurrentText(QStringLiteral("1,2,3,4..."));
        numberedLabels = horizontalLabels(*window);
        clickCancel(dialog);
    });
    QCOMPARE(numberedLabels, (QStringList{"1", "2", "3"}));
    // Sent at once, kept after Cancel; the axis stays numbered although its
    // address still lies in the image.
    QCOMPARE(definitions.size(), 1);
    const auto sent = definitions.first().first().value<MapDefinition>();
    // Cancel does not undo the source change, unlike an organisation preview; only the source
    // changes, and the address 6 stays.
    QCOMPARE(sent.xAxisSource, 0);
    QCOMPARE(sent.xAxis, (Values{1, 2, 3}));
    QCOMPARE(window->definition().xAxisSource, 0);
    QCOMPARE(window->xAxisAddress(), 6);
    QCOMPARE(horizontalLabels(*window), (QStringList{"1", "2", "3"}));
    QCOMPARE(window->xAxisValues(), (Values{1, 2, 3}));
}

void TestMapPropertiesDialog::epromAxisSourceReadsTheImage()
{
    MapDefinition d = definition();
    d.xAxisSource = 0;
    d.xAxis = {1, 2};
    const auto window = openWindow(d);
    MapPropertiesDialog dialog(window.get(), 1);
    QCOMPARE(dialog.xAxisFields().source->currentText(), QStringLiteral("1,2,3,4..."));
    QSignalSpy definitions(window.get(), &MapWindow::mapDefinitionChanged);
    // Switching to "Eprom" reads the axis from its address 8 at once, giving {10, 20} and labels
    // 10 x 2 + 0.25 and 20 x 2 + 0.25.
    dialog.xAxisFields().source->setCurrentText(QStringLiteral("Eprom"));
    QCOMPARE(definitions.size(), 1);
    const auto sent = definitions.first().first().value<MapDefinition>();
    QCOMPARE(sent.xAxisSource, 1);
    QCOMPARE(sent.xAxis, (Values{10, 20}));
    QCOMPARE(horizontalLabels(*window), (QStringList{"20.25", "40.25"}));
}

void TestMapPropertiesDialog::typedAxisAddress_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("address");
    QTest::addColumn<Values>("axis");
    QTest::addColumn<bool>("refused");
    // The typed text is read as hex: "0000000a" is 10, so the axis reads the words at 10 and 12;
    // "C" is 12, reading 300 and 0xAAAA.
    QTest::newRow("hexadecimal") << "Eprom" << "0000000a" << 10 << Values{20, 300} << false;
    QTest::newRow("short, upper case") << "Eprom" << "C" << 12 << Values{300, 0xAAAA} << false;
    // Text that is not hex, or is negative, leaves the address at 8 without a warning.
    QTest::newRow("not hexadecimal") << "Eprom" << "12G4" << 8 << Values{10, 20} << false;
    QTest::newRow("negative") << "Eprom" << "-4" << 8 << Values{10, 20} << false;
    // 14 plus two 2-byte elements ends at 18, past the 16-byte image.
    QTest::newRow("past the end: refused, nothing changes") << "Eprom" << "0000000E" << 8 << Values{10, 20} << true;
    // With the numbered source the address field is not read at all.
    QTest::newRow("numbered axis: field not read") << "1,2,3,4..." << "0000000E" << 8 << Values{1, 2} << false;
}

void TestMapPropertiesDialog::typedAxisAddress()
{
    QFETCH(QString, source);
    QFETCH(QString, typed);
    QFETCH(int, address);
    QFETCH(Values, axis);
    QFETCH(bool, refused);
    FakePrompts prompts;
    const auto window = openWindow(definition());
    MapPropertiesDialog dialog(window.get(), 1);
    // Set before the spy, so a definition sent by the source change itself is not counted.
    dialog.xAxisFields().source->setCurrentText(source);
    QSignalSpy definitions(window.get(), &MapWindow::mapDefinitionChanged);
    dialog.xAxisFields().address->setText(typed);
    clickOk(dialog);
    QCOMPARE(window->xAxisAddress(), address);
    QCOMPARE(window->xAxisValues(), axis);
    if (refused) {
        // Said, and the dialog stays open with nothing sent.
        QCOMPARE(prompts.count(QStringLiteral("message")), 1);
        QCOMPARE(prompts.last().icon, QMessageBox::Warning);
        QCOMPARE(prompts.last().title, QStringLiteral("Caratteristiche mappa"));
        QCOMPARE(prompts.last().text,
                 QStringLiteral("Con l'organizzazione dati \"16 Bit (LoHi)\" l'asse X all'indirizzo 0x0000000E non "
                                "rientra nel firmware: andrebbe oltre la fine dell'immagine."));
        QCOMPARE(prompts.last().parent.data(), &dialog);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(definitions.isEmpty());
        QCOMPARE(window->definition().xAxisOffset, 8);
        return;
    }
    QVERIFY(prompts.calls.isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // last(), since the source change and OK may each send.
    const auto sent = definitions.last().first().value<MapDefinition>();
    QCOMPARE(sent.xAxisOffset, address);
    QCOMPARE(sent.xAxis, axis);
}

void TestMapPropertiesDialog::organisationsPastTheImage_data()
{
    // A 64-byte image: an X axis 1000 ... 4000 at 0, a Y axis 10 ... 40 at 24,
    // and a 4 x 4 map of the 16-bit values 1 ... 16 at 32, ending at the image's end.
    QTest::addColumn<int>("ySource");
    QTest::addColumn<int>("yAddress");
    QTest::addColumn<QString>("list"); // the tab whose "Organizzazione dati:" is changed
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<QString>("typedY"); // typed into the Y address field; empty: untouched
    QTest::addColumn<QString>("refusedAt"); // "preview", "OK" or empty (applied)
    QTest::addColumn<QString>("message");
    // 16 values of 4 bytes from 32 end at 96, past the 64-byte image; 8 bit ends at 48, and 16-bit
    // HiLo keeps the size.
    const QString valuesPast = QStringLiteral("Con l'organizzazione dati \"32 Bit\" la mappa non rientra nel firmware: "
                                              "i suoi valori andrebbero oltre la fine dell'immagine.");
    // A 32-bit Y axis at 0x38 (56) ends at 72; in 16 bit it ends at exactly 64 and fits. At 24 in
    // 32 bit it ends at 40 and fits.
    const QString yPast = QStringLiteral("Con l'organizzazione dati \"32 Bit\" l'asse Y all'indirizzo 0x00000038 non "
                                         "rientra nel firmware: andrebbe oltre la fine dell'immagine.");
    QTest::newRow("values in 32 bit run past the end")
        << 1 << 24 << "Mappa" << "32 Bit" << "" << "preview" << valuesPast;
    QTest::newRow("values in 8 bit fit") << 1 << 24 << "Mappa" << "8 Bit" << "" << "" << "";
    QTest::newRow("values high byte first fit") << 1 << 24 << "Mappa" << "16 Bit (HiLo)" << "" << "" << "";
    QTest::newRow("X axis in 32 bit fits") << 1 << 24 << "Asse X" << "32 Bit" << "" << "" << "";
    QTest::newRow("Y axis in 32 bit fits") << 1 << 24 << "Asse Y" << "32 Bit" << "" << "" << "";
    QTest::newRow("Y axis at the end in 32 bit runs past it")
        << 1 << 56 << "Asse Y" << "32 Bit" << "" << "preview" << yPast;
    QTest::newRow("Y axis moved to the end in 32 bit runs past it")
        << 1 << 24 << "Asse Y" << "32 Bit" << "38" << "OK" << yPast;
    QTest::newRow("Y axis moved to the end in 16 bit fits") << 1 << 24 << "" << "" << "38" << "" << "";
    QTest::newRow("numbered Y axis reads nothing") << 0 << 56 << "Asse Y" << "32 Bit" << "" << "" << "";
}

void TestMapPropertiesDialog::organisationsPastTheImage()
{
    QFETCH(int, ySource);
    QFETCH(int, yAddress);
    QFETCH(QString, list);
    QFETCH(QString, organisation);
    QFETCH(QString, typedY);
    QFETCH(QString, refusedAt);
    QFETCH(QString, message);
    // 32 words: X at word 0, Y at word 12 (byte 24), map at word 16 (byte 32); a Y axis at byte 56
    // reads words 28 to 31, the map values 13 to 16, as d.yAxis below expects.
    QList<int> words16 = {1000, 2000, 3000, 4000, 0, 0, 0, 0, 0, 0, 0, 0, 10, 20, 30, 40};
    for (int v = 1; v <= 16; ++v)
        words16.append(v);
    const QByteArray bytes = words(words16);
    QCOMPARE(bytes.size(), 64);
    MapDefinition d = definition();
    d.rows = 4;
    d.columns = 4;
    d.mapOffset = 32;
    d.xAxisOffset = 0;
    d.yAxisOffset = yAddress;
    d.yAxisSource = ySource;
    d.factor = 1;
    d.offset = 0;
    d.decimals = 0;
    d.yAxisName = QStringLiteral("Carico");
    d.xAxis = {1000, 2000, 3000, 4000};
    d.yAxis = ySource == 0 ? Values{1, 2, 3, 4} : yAddress == 24 ? Values{10, 20, 30, 40} : Values{13, 14, 15, 16};
    Values originals;
    for (int v = 1; v <= 16; ++v)
        originals.append(quint16(v));
    // The same list serves as the original and the current values.
    MapWindow window(d.rows, d.columns, d.xAxis, d.yAxis, originals, originals, bytes, d.mapOffset, d.xAxisOffset,
                     d.yAxisOffset, d.headerOffset, nullptr, d.name, &d);
    // The original bytes are what "Valore originale" later writes back.
    window.setOriginalBytes(bytes);
    const QJsonObject before = window.definition().toJson();
    const Values valuesBefore = window.currentValues();
    const Values xBefore = window.xAxisValues();
    const Values yBefore = window.yAxisValues();
    QCOMPARE(yBefore, d.yAxis);

    FakePrompts prompts;
    QSignalSpy definitions(&window, &MapWindow::mapDefinitionChanged);
    QString shownAfterChoice;
    bool acceptedAtFirst = false;
    runDialog(window, prompts, [&](MapPropertiesDialog& dialog) {
        QComboBox* organisations = list == QLatin1String("Mappa")    ? dialog.mapFields().organisation
                                   : list == QLatin1String("Asse X") ? dialog.xAxisFields().organisation
                                   : list == QLatin1String("Asse Y") ? dialog.yAxisFields().organisation
                                                                     : nullptr;
        if (organisations) {
            const QString previous = organisations->currentText();
            organisations->setCurrentText(organisation);
            shownAfterChoice = organisations->currentText();
            // A refused preview puts the list back to the organisation the window reads.
            if (refusedAt == QLatin1String("preview"))
                QCOMPARE(shownAfterChoice, previous); // the list shows again what the window reads
        }
        if (!typedY.isEmpty())
            dialog.yAxisFields().address->setText(typedY);
        clickOk(dialog);
        acceptedAtFirst = dialog.result() == QDialog::Accepted;
        // A refused OK leaves the dialog open, so Cancel is needed for its run to end.
        if (!acceptedAtFirst)
            clickCancel(dialog);
    });
    QCOMPARE(acceptedAtFirst, refusedAt != QLatin1String("OK"));

    if (refusedAt.isEmpty()) {
        QCOMPARE(prompts.count(QStringLiteral("message")), 0);
        if (!organisation.isEmpty())
            QCOMPARE(shownAfterChoice, organisation);
    } else {
        // Said once, and nothing changed: organisations, addresses, the values
        // and axes shown, and the definition (sent again unchanged after a
        // refused preview, not at all after a refused OK).
        QCOMPARE(prompts.count(QStringLiteral("message")), 1);
        const PromptCall refusal = prompts.last(QStringLiteral("message"));
        QCOMPARE(refusal.icon, QMessageBox::Warning);
        QCOMPARE(refusal.title, QStringLiteral("Caratteristiche mappa"));
        QCOMPARE(refusal.text, message);
        // After a refusal all three organisations stay at the 16-bit LoHi the window started with.
        QCOMPARE(window.valueFormat(), int(MapValues::Bits16LoHi));
        QCOMPARE(window.axisFormat(true), int(MapValues::Bits16LoHi));
        QCOMPARE(window.axisFormat(false), int(MapValues::Bits16LoHi));
        QCOMPARE(window.yAxisAddress(), yAddress);
        QCOMPARE(window.currentValues(), valuesBefore);
        QCOMPARE(window.xAxisValues(), xBefore);
        QCOMPARE(window.yAxisValues(), yBefore);
        // Cell (0, 1) still shows the second map value, 2, with factor 1 and 0 decimals.
        QCOMPARE(cellText(window, 0, 1), QStringLiteral("2"));
        QCOMPARE(window.definition().toJson(), before);
        for (const QList<QVariant>& sent : definitions)
            QCOMPARE(sent.first().value<MapDefinition>().toJson(), before);
        // A refused preview sends the unchanged definition once; a refused OK sends nothing.
        QCOMPARE(definitions.size(), refusedAt == QLatin1String("OK") ? 0 : 1);
    }

    // Edits go where the window reads: a value typed into the cell (0, 1)
    // lands on that cell's element, and "Valore originale" on the unedited
    // cells writes back exactly the bytes the image holds.
    const int width = window.editElementSize();
    QCOMPARE(width, MapValues::elementWidth(window.valueFormat()));
    QSignalSpy values(&window, &MapWindow::mapValueChanged);
    // The value prompt that Return opens on the cell is answered with 77.
    prompts.answerDouble(77);
    window.table()->setCurrentIndex(window.table()->model()->index(0, 1));
    QTest::keyClick(window.table(), Qt::Key_Return);
    QCOMPARE(values.size(), 1);
    // Cell (0, 1) is the second element, so its offset is 32 + width.
    QCOMPARE(values.first().at(0).toInt(), 32 + width);
    values.clear();
    // All 16 cells are selected so the restore covers the whole map.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            MapTableCells::setSelected(window.table(), r, c);
    }
    prompts.answerMenu(QStringLiteral("Valore originale"));
    window.showTableContextMenu(QPoint(1, 1));
    // One value signal per cell.
    QCOMPARE(values.size(), 16);
    for (const QList<QVariant>& restored : values) {
        const int offset = restored.at(0).toInt();
        // Each restored element must lie inside the image, and its encoding must match the image
        // bytes at its offset exactly.
        QVERIFY(offset >= 32 && offset + width <= bytes.size());
        const QByteArray written = window.encodeElement(restored.at(1).value<ushort>());
        QCOMPARE(written.toHex(), bytes.mid(offset, written.size()).toHex());
    }
}

void TestMapPropertiesDialog::hexCursorWithoutCursor()
{
    // Nobody answers the request (the hex view has no cursor): the source
    // becomes "Eprom", the address stays.
    MapDefinition d = definition();
    // The Y axis starts numbered, so the button has a source to change.
    d.yAxisSource = 0;
    const auto window = openWindow(d);
    MapPropertiesDialog dialog(window.get(), 2);
    QSignalSpy requests(window.get(), &MapWindow::yAxisCursorRequested);
    QSignalSpy definitions(window.get(), &MapWindow::mapDefinitionChanged);
    dialog.yAxisFields().fromHexCursor->click();
    // The click emits one cursor request and switches the source to "Eprom"; that switch sends one
    // definition, and the address stays 12.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(dialog.yAxisFields().source->currentText(), QStringLiteral("Eprom"));
    QCOMPARE(definitions.size(), 1);
    QCOMPARE(window->yAxisAddress(), 12);
    QCOMPARE(dialog.yAxisFields().address->text(), QStringLiteral("0000000C"));
    // A second click only asks again.
    dialog.yAxisFields().fromHexCursor->click();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(definitions.size(), 1);
}

void TestMapPropertiesDialog::windowWithoutDefinition()
{
    // Without a definition the window writes in the organisation the dialog applied.
    MapWindow window(1, 2, {}, {}, Values{0, 0}, Values{0, 0}, image(), 2, -1, -1, -1, nullptr, QString(), nullptr);
    FakePrompts prompts;
    QSignalSpy definitions(&window, &MapWindow::mapDefinitionChanged);
    QSignalSpy names(&window, &MapWindow::mapNameChanged);
    QSignalSpy values(&window, &MapWindow::mapValueChanged);
    QSignalSpy blocks(&window, &MapWindow::mapBlockChanged);
    runDialog(window, prompts, [](MapPropertiesDialog& dialog) {
        // Without a definition the dialog shows an empty description, the default X name and
        // 16-bit LoHi.
        QVERIFY(dialog.mapFields().description->text().isEmpty());
        QCOMPARE(dialog.xAxisFields().name->text(), QStringLiteral("Asse X"));
        QCOMPARE(dialog.mapFields().organisation->currentText(), QStringLiteral("16 Bit (LoHi)"));
        dialog.mapFields().organisation->setCurrentText(QStringLiteral("8 Bit"));
        clickOk(dialog);
    });
    // OK sends a name signal but no definition.
    QVERIFY(definitions.isEmpty());
    QCOMPARE(names.size(), 1);
    // The 8-bit map reads the bytes at 2 and 3 of the image.
    QCOMPARE(window.currentValues(), (Values{0x03, 0x04}));
    QCOMPARE(window.editElementSize(), 1);

    // 0x1FF (511) is typed, and the test expects 255 to be written, the largest 8-bit value.
    prompts.answerDouble(0x1FF);
    window.table()->setCurrentCell(0, 1, QItemSelectionModel::NoUpdate);
    QTest::keyClick(window.table(), Qt::Key_Return);
    QCOMPARE(values.size(), 1);
    QCOMPARE(values.first().at(0).toInt(), 3); // 8-bit elements: offset 2 + 1
    QCOMPARE(values.first().at(1).value<ushort>(), ushort(255));
    // One byte per element in 8 bit.
    QCOMPARE(window.encodeElement(255).toHex(), QByteArray("ff"));
    QCOMPARE(window.firmwareBytes().mid(2, 2).toHex(), QByteArray("03ff")); // the neighbour kept

    MapTableCells::setSelected(window.table(), 0, 0);
    MapTableCells::setSelected(window.table(), 0, 1);
    // The absolute edit of two selected cells with 7 arrives as one block signal at offset 2
    // holding the two bytes 07 07, not as per-cell value signals.
    prompts.answerMenu(QStringLiteral("Modifica assoluta..."));
    prompts.answerInt(7);
    window.showTableContextMenu(QPoint(1, 1));
    QCOMPARE(blocks.size(), 1);
    QCOMPARE(blocks.first().at(0).toInt(), 2);
    QCOMPARE(blocks.first().at(1).toByteArray().toHex(), QByteArray("0707"));

    // The next dialog starts from the applied organisation; OK keeps it.
    runDialog(window, prompts, [](MapPropertiesDialog& dialog) {
        QCOMPARE(dialog.mapFields().organisation->currentText(), QStringLiteral("8 Bit"));
        // Switching to HiLo makes elements 2 bytes, high byte first, so 0x0123 encodes as 01 23.
        dialog.mapFields().organisation->setCurrentText(QStringLiteral("16 Bit (HiLo)"));
        clickOk(dialog);
    });
    QCOMPARE(window.editElementSize(), 2);
    QVERIFY(!window.editLittleEndian());
    QCOMPARE(window.encodeElement(0x0123).toHex(), QByteArray("0123"));
}

void TestMapPropertiesDialog::addressFieldsReleasedWhenClosed()
{
    const auto window = openWindow(definition());
    FakePrompts prompts;
    // QPointer turns null when its object is deleted, which lets the test see that the dialog and
    // its field are gone.
    QPointer<QLineEdit> field;
    QPointer<QDialog> shown;
    runDialog(*window, prompts, [&](MapPropertiesDialog& dialog) {
        field = dialog.xAxisFields().address;
        shown = &dialog;
        // While the dialog is open, a new address from the window fills its field: 10 shows as
        // "0000000A".
        window->setXAxisAddress(10); // fills the open dialog's field
        QCOMPARE(field->text(), QStringLiteral("0000000A"));
    });
    // Once the dialog's run ends, the dialog and its address field no longer exist.
    QVERIFY(shown.isNull());
    QVERIFY(field.isNull());
    // With no dialog open, only the window's own address changes.
    window->setXAxisAddress(12); // no dialog any more: nothing to fill
    QCOMPARE(window->xAxisAddress(), 12);
}

// QTEST_MAIN builds the test's main; the .moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_MAIN(TestMapPropertiesDialog)
#include "tst_mappropertiesdialog.moc"
