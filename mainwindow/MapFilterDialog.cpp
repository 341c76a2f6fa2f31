/*
 * Builds the non-modal map filter window from four labelled line edits made by one helper, each
 * with an object name. filter() reads their current texts into a trimmed MapFilter on each call,
 * so it reflects what is typed at that moment.
 */
#include "mainwindow/MapFilterDialog.h"

#include <QFormLayout>
#include <QLineEdit>

namespace {

QLineEdit* filterField(QFormLayout* form, const QString& label, const QString& placeholder, const QString& name)
{
    // The edit is made without a parent; addRow reparents it to the form's widget, so the dialog
    // owns it.
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    form->addRow(label, field);
    return field;
}

} // namespace

MapFilterDialog::MapFilterDialog(QWidget* parent)
    : QDialog(parent)
{
    // The dialog frees itself on close, so neither it nor the field pointers its getters return
    // may be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Filtro mappe - Torvane"));
    setMinimumWidth(420);
    setModal(false);

    // Constructing the form with this as its parent installs it as the dialog's layout.
    auto* form = new QFormLayout(this);
    m_name = filterField(form, QStringLiteral("Nome:"), QStringLiteral("es. Rail, Torque, Boost..."),
                         QStringLiteral("nameFilterField"));
    m_description = filterField(form, QStringLiteral("Descrizione:"), QStringLiteral("Testo contenuto nella descrizione"),
                                QStringLiteral("descriptionFilterField"));
    m_unit = filterField(form, QStringLiteral("Unità:"), QStringLiteral("es. Nm, bar, rpm, mg/ciclo..."),
                         QStringLiteral("unitFilterField"));
    m_compuMethod = filterField(form, QStringLiteral("COMPU_METHOD:"), QStringLiteral("COMPU_METHOD / ID"),
                                QStringLiteral("compuMethodFilterField"));
}

MapFilter MapFilterDialog::filter() const
{
    return MapFilter::fromTexts(m_name->text(), m_description->text(), m_unit->text(), m_compuMethod->text());
}
