/*
 * Lays out the value search form and routes its buttons to one step handler supplied by the owner.
 * The backward and forward buttons call runStep with false or true. OK and Return call
 * stepAndAccept, which closes the dialog only when the forward step reports a find, and Annulla
 * rejects. The dialog keeps no search state of its own beyond the field and the base choice.
 */
#include "mainwindow/ValueSearchDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

ValueSearchDialog::ValueSearchDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Cerca nei valori"));
    resize(420, 190);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Valore da cercare:"), this));
    m_valueEdit = new QLineEdit(this);
    m_valueEdit->setObjectName(QStringLiteral("valueEdit"));
    m_valueEdit->setPlaceholderText(QStringLiteral("Inserisci valore..."));
    layout->addWidget(m_valueEdit);

    auto* baseRow = new QHBoxLayout;
    // Both radio buttons share this dialog as parent, so Qt's auto-exclusion makes them a single
    // choice.
    m_decimalButton = new QRadioButton(QStringLiteral("Decimale"), this);
    m_hexadecimalButton = new QRadioButton(QStringLiteral("Esadecimale"), this);
    baseRow->addWidget(m_decimalButton);
    baseRow->addWidget(m_hexadecimalButton);
    baseRow->addStretch();
    layout->addLayout(baseRow);
    layout->addStretch();

    auto* buttonRow = new QHBoxLayout;
    m_backwardButton = new QPushButton(QStringLiteral("\u25C0"), this);
    m_backwardButton->setObjectName(QStringLiteral("backwardButton"));
    m_backwardButton->setFixedWidth(55);
    m_forwardButton = new QPushButton(QStringLiteral("\u25B6"), this);
    m_forwardButton->setObjectName(QStringLiteral("forwardButton"));
    m_forwardButton->setFixedWidth(55);
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_cancelButton = new QPushButton(QStringLiteral("Annulla"), this);
    // Return belongs to the value field alone: no button is pressed by it as well.
    for (QPushButton* button : {m_backwardButton, m_forwardButton, m_okButton, m_cancelButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    buttonRow->addWidget(m_backwardButton);
    buttonRow->addWidget(m_forwardButton);
    buttonRow->addStretch();
    buttonRow->addWidget(m_okButton);
    buttonRow->addWidget(m_cancelButton);
    layout->addLayout(buttonRow);

    // Decimal is the starting base until setHexadecimal changes it.
    m_decimalButton->setChecked(true);

    connect(m_backwardButton, &QPushButton::clicked, this, [this] { runStep(false); });
    connect(m_forwardButton, &QPushButton::clicked, this, [this] { runStep(true); });
    connect(m_okButton, &QPushButton::clicked, this, &ValueSearchDialog::stepAndAccept);
    // Return in the value field does exactly what OK does.
    connect(m_valueEdit, &QLineEdit::returnPressed, this, &ValueSearchDialog::stepAndAccept);
    connect(m_cancelButton, &QPushButton::clicked, this, &ValueSearchDialog::reject);

    // Focus is set before the dialog is shown, so typing goes straight into the value field once
    // it appears.
    m_valueEdit->setFocus();
}

ValueSearchDialog::~ValueSearchDialog() = default;

void ValueSearchDialog::setStepHandler(std::function<bool(bool)> handler)
{
    m_stepHandler = std::move(handler);
}

bool ValueSearchDialog::runStep(bool forward)
{
    // Without a handler every step counts as not found, so OK and Return leave the dialog open.
    return m_stepHandler ? m_stepHandler(forward) : false;
}

QString ValueSearchDialog::valueText() const
{
    return m_valueEdit->text();
}

bool ValueSearchDialog::isHexadecimal() const
{
    return m_hexadecimalButton->isChecked();
}

void ValueSearchDialog::setHexadecimal(bool on)
{
    (on ? m_hexadecimalButton : m_decimalButton)->setChecked(true);
}

void ValueSearchDialog::stepAndAccept()
{
    // A failed step leaves the dialog open, so the user can change the value and try again.
    if (runStep(true))
        accept();
}
