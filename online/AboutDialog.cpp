/*
 * Builds the about box from fixed texts, the settings and an embedded logo, then asks the service
 * for its version through a client the dialog owns. The constructor fills every label except the
 * three server rows. Those rows keep placeholders until onAboutVersionCheckFinished receives the
 * client's versionCheckFinished and overwrites them with either the reply or the failure text.
 */
#include "online/AboutDialog.h"

#include "network/ServiceText.h"
#include "online/ApiClient.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Every label built here is a child of the given parent and carries an object name, so tests can
// find it by that name.
QLabel* namedLabel(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Texts that come from the settings or the service are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setObjectName(objectName);
    return label;
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Info su Torvane"));
    setMinimumSize(650, 420);

    auto* layout = new QVBoxLayout(this);
    auto* logo = namedLabel(QString(), QStringLiteral("logoLabel"), this);
    const QPixmap pixmap(QStringLiteral(":/resources/torvane.png"));
    // A missing or unreadable resource gives a null pixmap, and the logo label then stays empty
    // and keeps its default alignment.
    if (!pixmap.isNull()) {
        logo->setPixmap(pixmap.scaled(120, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        logo->setAlignment(Qt::AlignCenter);
    }
    layout->addWidget(logo);

    auto* name = namedLabel(QStringLiteral("Torvane"), QStringLiteral("nameLabel"), this);
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("font-size: 24px;font-weight: bold;color: #269653;"));
    layout->addWidget(name);

    auto* version = namedLabel(
        QStringLiteral("Versione installata: %1").arg(QCoreApplication::applicationVersion()),
        QStringLiteral("versionLabel"), this);
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
    layout->addSpacing(15);

    // Both values are read once, when the box is built; the service root comes back already
    // trimmed.
    const QString serviceRoot = ApiClient::configuredServiceRoot();
    const QString customerCode = ApiClient::lastCustomerCode();
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Server API:"), namedLabel(serviceRoot, QStringLiteral("serverLabel"), this));
    // The customer code came with a sign-in reply: shown as its excerpt.
    form->addRow(QStringLiteral("Codice cliente:"),
                 namedLabel(customerCode.isEmpty() ? QStringLiteral("-") : ServiceText::excerpt(customerCode),
                            QStringLiteral("customerCodeLabel"), this));
    m_serverStateLabel = namedLabel(QStringLiteral("Connessione in corso..."), QStringLiteral("serverStateLabel"), this);
    m_latestVersionLabel = namedLabel(QStringLiteral("-"), QStringLiteral("latestVersionLabel"), this);
    m_updateKindLabel = namedLabel(QStringLiteral("-"), QStringLiteral("updateKindLabel"), this);
    // Failure texts are long and some hold a line break, so the state label wraps to fit the form.
    m_serverStateLabel->setWordWrap(true);
    form->addRow(QStringLiteral("Stato server:"), m_serverStateLabel);
    form->addRow(QStringLiteral("Ultima versione disponibile:"), m_latestVersionLabel);
    form->addRow(QStringLiteral("Tipo aggiornamento:"), m_updateKindLabel);
    layout->addLayout(form);
    layout->addStretch();

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok);

    m_api = new ApiClient(this);
    m_api->setObjectName(QStringLiteral("aboutApiClient"));
    m_api->setBaseUrl(QUrl(serviceRoot, QUrl::TolerantMode));
    // The signal is connected before the call, so a failure that checkVersion emits at once, such
    // as an unset root or one SecureTransport refuses, still reaches the slot.
    connect(m_api, &ApiClient::versionCheckFinished, this, &AboutDialog::onAboutVersionCheckFinished);
    m_api->checkVersion();
}

void AboutDialog::onAboutVersionCheckFinished(bool ok, const QString& message, const QString& latestVersion,
                                              bool mandatory)
{
    // On failure the reason follows the dash, and both version rows go back to "-".
    if (ok) {
        m_serverStateLabel->setText(QStringLiteral("Online"));
        // From the client this text arrives already cut to an excerpt.
        m_latestVersionLabel->setText(latestVersion);
        m_updateKindLabel->setText(mandatory ? QStringLiteral("Obbligatorio") : QStringLiteral("Facoltativo"));
    } else {
        m_serverStateLabel->setText(QStringLiteral("Non raggiungibile - ") + message);
        m_latestVersionLabel->setText(QStringLiteral("-"));
        m_updateKindLabel->setText(QStringLiteral("-"));
    }
}
