/*
 * Dialog that collects a firmware file, a brand, an ECU family and notes, and submits them through
 * ApiClient. The send button is enabled only once an existing regular file is shown.
 * sendDriverRequest validates the entries, locks the controls with setSending and starts the call
 * through PendingCall. The client's driverRequestFinished signal reaches onDriverRequestFinished
 * only when m_call recognises the call id. Closing the dialog abandons the call, so a late answer
 * is dropped.
 */
#include "online/DriverRequestDialog.h"

#include "online/ApiClient.h"
#include "prompts/Prompts.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

const QString Title = QStringLiteral("Richiesta Driver");
const QString SendText = QStringLiteral("Invia richiesta");

// An empty path is refused before QFileInfo is consulted. Directories and missing paths give
// false.
bool isRegularFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

} // namespace

DriverRequestDialog::DriverRequestDialog(ApiClient* api, QWidget* parent)
    : QDialog(parent)
    , m_api(api)
{
    setWindowTitle(Title);
    setMinimumWidth(620);

    auto* layout = new QVBoxLayout(this);
    auto* header = new QLabel(QStringLiteral("<b>Richiesta nuovo Driver</b><br>Seleziona il file originale della "
                                             "centralina e inserisci i dati disponibili."),
                              this);
    header->setWordWrap(true);
    layout->addWidget(header);

    auto* form = new QFormLayout;
    auto* fileRow = new QWidget(this);
    auto* fileLayout = new QHBoxLayout(fileRow);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    m_pathEdit = new QLineEdit(fileRow);
    m_pathEdit->setObjectName(QStringLiteral("pathEdit"));
    m_pathEdit->setReadOnly(true);
    m_pathEdit->setPlaceholderText(QStringLiteral("Nessun file selezionato"));
    m_chooseButton = new QPushButton(QStringLiteral("Seleziona file..."), fileRow);
    m_chooseButton->setObjectName(QStringLiteral("chooseFileButton"));
    fileLayout->addWidget(m_pathEdit, 1);
    fileLayout->addWidget(m_chooseButton);
    form->addRow(QStringLiteral("File originale:"), fileRow);

    m_sizeLabel = new QLabel(QStringLiteral("Dimensione: -"), this);
    m_sizeLabel->setObjectName(QStringLiteral("sizeLabel"));
    form->addRow(QString(), m_sizeLabel);

    m_brandEdit = new QLineEdit(this);
    m_brandEdit->setObjectName(QStringLiteral("brandEdit"));
    m_brandEdit->setPlaceholderText(QStringLiteral("Es. Fiat, BMW, Volkswagen..."));
    form->addRow(QStringLiteral("Marca:"), m_brandEdit);

    m_ecuFamilyEdit = new QLineEdit(this);
    m_ecuFamilyEdit->setObjectName(QStringLiteral("ecuFamilyEdit"));
    m_ecuFamilyEdit->setPlaceholderText(QStringLiteral("Es. Bosch EDC17C69"));
    form->addRow(QStringLiteral("ECU / Famiglia:"), m_ecuFamilyEdit);

    m_notesEdit = new QTextEdit(this);
    m_notesEdit->setObjectName(QStringLiteral("notesEdit"));
    m_notesEdit->setAcceptRichText(false);
    m_notesEdit->setPlaceholderText(QStringLiteral("Note opzionali sulla vettura o sul file..."));
    m_notesEdit->setMaximumHeight(120);
    form->addRow(QStringLiteral("Note:"), m_notesEdit);
    layout->addLayout(form);

    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_sendButton = buttonBox->addButton(SendText, QDialogButtonBox::AcceptRole);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    // Disabled until a regular file is shown, through setPreset or the chooser.
    m_sendButton->setEnabled(false);
    layout->addWidget(buttonBox);

    // Only the button's own click sends; the box's accepted signal is not used.
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_chooseButton, &QPushButton::clicked, this, &DriverRequestDialog::chooseDriverRequestFile);
    connect(m_sendButton, &QPushButton::clicked, this, &DriverRequestDialog::sendDriverRequest);
    // Only the answer to this dialog's own request is shown.
    if (api) {
        connect(api, &ApiClient::driverRequestFinished, this,
                [this](bool ok, const QString& message, qlonglong requestId, quint64 call) {
                    // The call id decides. Answers to other dialogs' calls, or to a call this
                    // dialog abandoned, fail takes() and are ignored.
                    if (m_call.takes(call))
                        onDriverRequestFinished(ok, message, requestId);
                });
    }
}

void DriverRequestDialog::done(int result)
{
    // This runs on accept, reject and close alike, so any close stops waiting for the answer.
    m_call.abandon();
    QDialog::done(result);
}

QString DriverRequestDialog::sizeText(qint64 bytes)
{
    // A size of 1536 bytes gives 1.5, shown as "Dimensione: 1.5 KB". QString::number always uses a
    // dot as the decimal separator.
    return QStringLiteral("Dimensione: %1 KB").arg(QString::number(double(bytes) / 1024.0, 'f', 1));
}

void DriverRequestDialog::showFile(const QString& path)
{
    m_path = path;
    m_pathEdit->setText(QDir::toNativeSeparators(path));
    // QFileInfo reports size 0 for a path that no longer exists.
    m_sizeLabel->setText(sizeText(QFileInfo(path).size()));
}

void DriverRequestDialog::setPreset(const QString& path, const QString& brand, const QString& ecuFamily)
{
    // An invalid path clears any earlier file, so a previous choice never survives a bad preset.
    if (isRegularFile(path)) {
        showFile(path);
        m_sendButton->setEnabled(true);
    } else {
        m_path.clear();
        m_pathEdit->clear();
        m_sizeLabel->setText(QStringLiteral("Dimensione: -"));
        m_sendButton->setEnabled(false);
    }
    m_brandEdit->setText(brand);
    m_ecuFamilyEdit->setText(ecuFamily);
}

void DriverRequestDialog::chooseDriverRequestFile()
{
    const QString path = Prompts::getOpenFileName(this, QStringLiteral("Seleziona file originale"), QString(),
                                                  QStringLiteral("File firmware (*.*)"));
    // Cancelling the chooser returns an empty path and keeps the current file.
    if (path.isEmpty())
        return;
    showFile(path);
    // A chosen path is shown even when it is not an existing regular file, but sending then stays
    // disabled.
    m_sendButton->setEnabled(isRegularFile(path));
}

void DriverRequestDialog::setSending(bool sending)
{
    m_sending = sending;
    m_sendButton->setEnabled(!sending);
    m_chooseButton->setEnabled(!sending);
    m_brandEdit->setEnabled(!sending);
    m_ecuFamilyEdit->setEnabled(!sending);
    m_notesEdit->setEnabled(!sending);
    m_sendButton->setText(sending ? QStringLiteral("Invio in corso...") : SendText);
}

void DriverRequestDialog::sendDriverRequest()
{
    // The file sent is the one shown, its name as it is (blanks at its end
    // included).
    const QString path = m_path;
    // The trimmed form is used only for this emptiness test; the untrimmed path is what gets sent.
    if (path.trimmed().isEmpty()) {
        Prompts::warning(this, Title, QStringLiteral("Seleziona prima il file originale."));
        return;
    }
    // Brand and ECU family are sent trimmed. An entry made only of blanks counts as missing and
    // takes the focus.
    const QString brand = m_brandEdit->text().trimmed();
    if (brand.isEmpty()) {
        Prompts::warning(this, Title, QStringLiteral("Inserisci la marca."));
        m_brandEdit->setFocus();
        return;
    }
    const QString ecuFamily = m_ecuFamilyEdit->text().trimmed();
    if (ecuFamily.isEmpty()) {
        Prompts::warning(this, Title, QStringLiteral("Inserisci ECU / Famiglia."));
        m_ecuFamilyEdit->setFocus();
        return;
    }
    setSending(true);
    const QString notes = m_notesEdit->toPlainText().trimmed();
    // The lambda captures the locals by reference and runs inside start(). If the client answers
    // before returning, takes() accepts that answer while the id is still unknown. Without a
    // client the request fails at once with an empty message, which shows the generic failure
    // text.
    if (m_api)
        m_call.start([&] { return m_api->submitDriverRequest(path, brand, ecuFamily, notes); });
    else
        onDriverRequestFinished(false, QString(), 0);
}

void DriverRequestDialog::onDriverRequestFinished(bool ok, const QString& message, qlonglong requestId)
{
    // Answers to requests this dialog did not send are not its business.
    if (!m_sending)
        return;
    if (ok) {
        // On success the controls are not re-enabled, because accept() closes the dialog.
        m_sending = false;
        QString text = QStringLiteral("Richiesta Driver inviata correttamente.");
        if (requestId > 0)
            text += QStringLiteral("\n\nNumero richiesta: #") + QString::number(requestId);
        if (!message.trimmed().isEmpty())
            text += QStringLiteral("\n\n") + message;
        Prompts::information(this, Title, text);
        accept();
        return;
    }
    // On failure the entries and buttons are re-enabled so that the user can correct them and send
    // again.
    setSending(false);
    Prompts::critical(this, Title, message.isEmpty() ? QStringLiteral("Invio della richiesta non riuscito.") : message);
}
