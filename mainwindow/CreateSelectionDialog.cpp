/*
 * Builds the "Crea selezione" dialog and checks its input. The two "Come da cursore" buttons copy
 * the offset from the cursor source callback into their line edits. accept parses both addresses,
 * orders them and passes them to the selection handler. A parse failure, or a handler answering
 * false, shows a warning and keeps the dialog open. Without a cursor source the buttons do
 * nothing; without a handler a valid pair simply closes the dialog.
 */
#include "mainwindow/CreateSelectionDialog.h"

#include "prompts/Prompts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

const QString Title = QStringLiteral("Crea selezione");

} // namespace

CreateSelectionDialog::CreateSelectionDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(Title);

    m_fromEdit = new QLineEdit(this);
    m_fromEdit->setObjectName(QStringLiteral("fromEdit"));
    m_fromCursorButton = new QPushButton(QStringLiteral("Come da cursore"), this);
    m_fromCursorButton->setObjectName(QStringLiteral("fromCursorButton"));
    m_toEdit = new QLineEdit(this);
    m_toEdit->setObjectName(QStringLiteral("toEdit"));
    m_toCursorButton = new QPushButton(QStringLiteral("Come da cursore"), this);
    m_toCursorButton->setObjectName(QStringLiteral("toCursorButton"));
    // Keeps Enter in an address field on OK: an auto-default push button that has focus would
    // otherwise become the default and take the Enter press.
    for (QPushButton* button : {m_fromCursorButton, m_toCursorButton})
        button->setAutoDefault(false);

    auto* fromRow = new QHBoxLayout;
    fromRow->addWidget(m_fromEdit);
    fromRow->addWidget(m_fromCursorButton);
    auto* toRow = new QHBoxLayout;
    toRow->addWidget(m_toEdit);
    toRow->addWidget(m_toCursorButton);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("DA:"), fromRow);
    form->addRow(QStringLiteral("A:"), toRow);
    m_modeLabel = new QLabel(QStringLiteral("Modalità: Continua"), this);
    form->addRow(m_modeLabel);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_okButton = buttons->button(QDialogButtonBox::Ok);
    m_cancelButton = buttons->button(QDialogButtonBox::Cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Each button writes only into its own field, so one field can come from the cursor and the
    // other be typed.
    connect(m_fromCursorButton, &QPushButton::clicked, this, [this] { fillFromCursor(m_fromEdit); });
    connect(m_toCursorButton, &QPushButton::clicked, this, [this] { fillFromCursor(m_toEdit); });
    connect(buttons, &QDialogButtonBox::accepted, this, &CreateSelectionDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CreateSelectionDialog::reject);
}

CreateSelectionDialog::~CreateSelectionDialog() = default;

void CreateSelectionDialog::setCursorSource(std::function<int()> source)
{
    m_cursorSource = std::move(source);
}

void CreateSelectionDialog::setSelectionHandler(std::function<bool(qint64, qint64)> handler)
{
    m_selectionHandler = std::move(handler);
}

bool CreateSelectionDialog::parseAddress(const QString& text, qint64* address)
{
    bool ok = false;
    // Read as base 16 after trimming spaces; an empty or non-hex text fails through ok.
    const qlonglong value = text.trimmed().toLongLong(&ok, 16);
    // Range 0 .. INT_MAX: "7FFFFFFF" is the highest accepted address and "80000000" fails.
    if (!ok || value < 0 || value > INT_MAX)
        return false;
    // A null pointer makes this a pure validity check.
    if (address)
        *address = value;
    return true;
}

void CreateSelectionDialog::fillFromCursor(QLineEdit* edit)
{
    // A missing callback counts as a negative offset, so the field stays unchanged.
    const int offset = m_cursorSource ? m_cursorSource() : -1;
    if (offset < 0)
        return;
    // Uppercase hex without prefix, so parseAddress reads it back: offset 4660 becomes "1234".
    edit->setText(QString::number(offset, 16).toUpper());
}

void CreateSelectionDialog::accept()
{
    qint64 from = 0;
    qint64 to = 0;
    if (!parseAddress(m_fromEdit->text(), &from) || !parseAddress(m_toEdit->text(), &to)) {
        Prompts::warning(this, Title, QStringLiteral("Inserire indirizzi HEX validi."));
        return;
    }
    // Either order is accepted: DA "200" and A "100" reach the handler as lo 0x100, hi 0x200.
    const qint64 lo = std::min(from, to);
    const qint64 hi = std::max(from, to);
    if (m_selectionHandler && !m_selectionHandler(lo, hi)) {
        Prompts::warning(this, Title, QStringLiteral("Inserire indirizzi HEX validi."));
        return;
    }
    // Reached only with two valid addresses and no refusal from the handler; this closes the
    // dialog.
    QDialog::accept();
}
