/*
 * Builds a modal, read-only sheet from one MapDefinition. Each value goes into a read-only line
 * edit on its own labelled row, and the addresses first pass through addressText. An OK button
 * closes the sheet. field() later finds a row's edit by comparing label texts, so it depends on
 * the exact label strings used here.
 */
#include "mainwindow/MapCharacteristicsDialog.h"

#include "firmware/MapDefinition.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

MapCharacteristicsDialog::MapCharacteristicsDialog(const MapDefinition& map, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Caratteristiche mappa"));
    setModal(true);
    resize(560, 360);

    m_form = new QFormLayout(this);
    // A read-only QLineEdit still lets the user select and copy the text. addRow with a QString
    // label creates the QLabel that field() later matches.
    const auto addRow = [this](const QString& label, const QString& text) {
        auto* line = new QLineEdit(text);
        line->setReadOnly(true);
        m_form->addRow(label, line);
    };
    addRow(QStringLiteral("Nome:"), map.name);
    addRow(QStringLiteral("Descrizione:"), map.description);
    addRow(QStringLiteral("Unità:"), map.unit);
    addRow(QStringLiteral("COMPU_METHOD:"), map.compuMethod);
    // Z passes false, so a negative map offset still prints as a hex number; only a negative X or
    // Y address shows "-".
    addRow(QStringLiteral("Indirizzo Z:"), addressText(map.mapOffset, false));
    addRow(QStringLiteral("Indirizzo X:"), addressText(map.xAxisOffset, true));
    addRow(QStringLiteral("Indirizzo Y:"), addressText(map.yAxisOffset, true));
    addRow(QStringLiteral("Dimensione:"), QStringLiteral("%1 x %2").arg(map.rows).arg(map.columns));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // The button box takes a row with no label, so field() finds a null label item there and
    // passes over it.
    m_form->addRow(buttons);
}

QLineEdit* MapCharacteristicsDialog::field(const QString& label) const
{
    for (int row = 0; row < m_form->rowCount(); ++row) {
        QLayoutItem* labelItem = m_form->itemAt(row, QFormLayout::LabelRole);
        QLayoutItem* fieldItem = m_form->itemAt(row, QFormLayout::FieldRole);
        // qobject_cast gives null for a missing or non-QLabel widget, so unlabelled rows never
        // match.
        auto* labelWidget = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
        if (labelWidget && labelWidget->text() == label && fieldItem)
            return qobject_cast<QLineEdit*>(fieldItem->widget());
    }
    return nullptr;
}

QString MapCharacteristicsDialog::addressText(int address, bool dashWhenNegative)
{
    // A negative value with dashWhenNegative false falls through. For example, -1 becomes quint32
    // 4294967295 and is shown as 0XFFFFFFFF, and 4096 pads to 0X00001000; toUpper raises the x as
    // well.
    if (address < 0 && dashWhenNegative)
        return QStringLiteral("-");
    // The Z address is shown as stored, in the 32-bit form the tree's hover shows too.
    return QStringLiteral("0x%1").arg(QString::number(quint32(address), 16).rightJustified(8, QLatin1Char('0'))).toUpper();
}
