/*
 * Runs the sign-in as a small state machine kept in m_step. startSignIn sends a health check,
 * onHealthFinished sends the sign-in, and onLoginFinished waits 700 ms before sending the version
 * check. onVersionCheckFinished then animates the last bar before showing the result. Each handler
 * returns at once unless m_step names its own step, and every request goes through m_call, whose
 * id the signal connections check before calling a handler. A failure at any step shows its text
 * and returns to Ready, so Start can be pressed again; done resets the state and abandons the
 * pending call.
 */
#include "online/AccountDialog.h"

#include "online/ApiClient.h"
#include "online/CredentialStore.h"
#include "prompts/Prompts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// These are the same organisation and application names the client uses, so both read and write
// one settings store.
QSettings editorSettings()
{
    return QSettings(QStringLiteral("Torvane"), QStringLiteral("Torvane"));
}

// The bars run from 0 to 100 and are moved in this file only by animateBar or setValue.
QProgressBar* newBar(QWidget* parent, const QString& objectName)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(objectName);
    bar->setRange(0, 100);
    bar->setValue(0);
    return bar;
}

} // namespace

AccountDialog::AccountDialog(ApiClient* api, QWidget* parent)
    : QDialog(parent)
    , m_api(api)
{
    setWindowTitle(QStringLiteral("Torvane - Accesso e aggiornamenti"));
    setModal(true);
    setMinimumWidth(500);

    auto* layout = new QVBoxLayout(this);
    // The header holds markup and is left to Qt's format detection, unlike the status line.
    auto* header = new QLabel(QStringLiteral("<b>Accesso ai servizi Torvane</b><br>"
                                             "Inserisci il codice cliente e la password del tuo account."),
                              this);
    header->setWordWrap(true);
    layout->addWidget(header);
    layout->addSpacing(10);

    m_customerCodeEdit = new QLineEdit(this);
    m_customerCodeEdit->setObjectName(QStringLiteral("customerCodeEdit"));
    m_passwordEdit = new QLineEdit(this);
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_rememberBox = new QCheckBox(QStringLiteral("Ricorda password"), this);
    m_rememberBox->setObjectName(QStringLiteral("rememberBox"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Codice cliente:"), m_customerCodeEdit);
    form->addRow(QStringLiteral("Password:"), m_passwordEdit);
    form->addRow(QString(), m_rememberBox);
    layout->addLayout(form);
    layout->addSpacing(15);

    m_connectionLabel = new QLabel(QStringLiteral("1. Connessione e autenticazione"), this);
    m_connectionLabel->setObjectName(QStringLiteral("connectionLabel"));
    m_connectionBar = newBar(this, QStringLiteral("connectionBar"));
    m_versionLabel = new QLabel(QStringLiteral("3. Controllo versione e aggiornamenti"), this);
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    m_versionBar = newBar(this, QStringLiteral("versionBar"));
    layout->addWidget(m_connectionLabel);
    layout->addWidget(m_connectionBar);
    layout->addWidget(m_versionLabel);
    layout->addWidget(m_versionBar);
    layout->addSpacing(10);

    m_statusLabel = new QLabel(QStringLiteral("Pronto."), this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setTextFormat(Qt::PlainText); // the service's messages are shown as they are
    layout->addWidget(m_statusLabel);

    m_startButton = new QPushButton(QStringLiteral("Start"), this);
    m_startButton->setObjectName(QStringLiteral("startButton"));
    m_cancelButton = new QPushButton(QStringLiteral("Interrompere"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_startButton);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);

    // The remembered entries; the password only from the credential store.
    QSettings settings = editorSettings();
    // A missing key gives an empty code and an unchecked box.
    m_customerCodeEdit->setText(settings.value(QString::fromLatin1(RememberedCustomerCodeKey)).toString());
    const bool remember = settings.value(QString::fromLatin1(RememberPasswordKey), false).toBool();
    m_rememberBox->setChecked(remember);
    if (remember) {
        // The store answers when it can; what the user typed meanwhile stays.
        CredentialStore::current().read(QString::fromLatin1(RememberedPasswordEntry), this,
                                        [this](bool found, const QString& password) {
                                            if (found && m_passwordEdit->text().isEmpty())
                                                m_passwordEdit->setText(password);
                                        });
    }

    connect(m_startButton, &QPushButton::clicked, this, &AccountDialog::startSignIn);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Only the answer to the call this dialog is waiting for goes on.
    if (api) {
        // Without a client none of these connections exist, and startSignIn then fails at once
        // through onHealthFinished. Each lambda passes an answer on only when m_call.takes accepts
        // its id.
        connect(api, &ApiClient::healthCheckFinished, this, [this](bool ok, const QString& message, quint64 call) {
            if (m_call.takes(call))
                onHealthFinished(ok, message);
        });
        connect(api, &ApiClient::loginFinished, this,
                [this](bool ok, const QString& message, qlonglong userId, const QString& customerCode,
                       const QString& fullName, quint64 call) {
                    if (m_call.takes(call))
                        onLoginFinished(ok, message, userId, customerCode, fullName);
                });
        // The version signal also carries the download address, notes and digest, which the dialog
        // ignores.
        connect(api, &ApiClient::versionCheckFinished, this,
                [this](bool ok, const QString& message, const QString& latestVersion, bool mandatory,
                       const QString&, const QString&, const QString&, quint64 call) {
                    if (m_call.takes(call))
                        onVersionCheckFinished(ok, message, latestVersion, mandatory);
                });
    }
}

// heightForWidth is -1 when the layout has no height-for-width, and the dialog then keeps its
// size. Here the dialog only ever grows, never shrinks.
void AccountDialog::setStatus(const QString& text)
{
    m_statusLabel->setText(text);
    // A message of several lines (an excerpt of the service's words) is shown
    // whole: the dialog grows to the height its wrapped lines need.
    if (isVisible() && layout()) {
        layout()->activate();
        const int needed = heightForWidth(width());
        if (needed > height())
            resize(width(), needed);
    }
}

// Leaving WaitingBeforeVersion makes the pending timer lambda return without sending anything, and
// abandoning m_call keeps late answers from reaching a handler.
void AccountDialog::done(int result)
{
    if (m_step != Step::Done)
        m_step = Step::Ready;
    m_call.abandon();
    QDialog::done(result);
}

// The animation starts from the bar's current value, belongs to the bar and deletes itself when it
// stops, so callers can start it and forget it.
void AccountDialog::animateBar(QProgressBar* bar, int target, int msecs)
{
    auto* animation = new QPropertyAnimation(bar, QByteArrayLiteral("value"), bar);
    animation->setEndValue(target);
    animation->setDuration(msecs);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Back to Ready with Start enabled, so the user can correct the fields and try again; the message
// appears both in the status line and in a warning box.
void AccountDialog::fail(const QString& message)
{
    m_step = Step::Ready;
    m_startButton->setEnabled(true);
    setStatus(message);
    Prompts::warning(this, QStringLiteral("Torvane"), message);
}

// The customer code is trimmed, but the password is sent as typed, spaces included.
void AccountDialog::startSignIn()
{
    const QString customerCode = m_customerCodeEdit->text().trimmed();
    const QString password = m_passwordEdit->text();
    if (customerCode.isEmpty() || password.isEmpty()) {
        Prompts::warning(this, QStringLiteral("Torvane"), QStringLiteral("Inserire codice cliente e password."));
        return;
    }
    // A new attempt clears the earlier result and resets the version bar, which a previous failed
    // run may have left part way.
    m_succeeded = false;
    animateBar(m_connectionBar, 20, 700);
    m_versionBar->setValue(0);
    m_startButton->setEnabled(false);
    setStatus(QStringLiteral("Connessione al server Torvane..."));
    // The step is set before the request goes out, as onHealthFinished ignores answers in any
    // other step.
    m_step = Step::AwaitingHealth;
    if (m_api)
        m_call.start([this] { return m_api->checkHealth(); });
    else
        onHealthFinished(false, QString());
}

void AccountDialog::onHealthFinished(bool ok, const QString& message)
{
    // The service's own health text is dropped, and the user sees one fixed message instead.
    Q_UNUSED(message);
    if (m_step != Step::AwaitingHealth)
        return;
    if (!ok || !m_api) {
        fail(QStringLiteral("Impossibile connettersi al server Torvane."));
        return;
    }
    animateBar(m_connectionBar, 55, 800);
    setStatus(QStringLiteral("Server online. Verifica credenziali..."));
    m_step = Step::AwaitingLogin;
    // The fields are read again here, so any edit made while the health check ran is what gets
    // sent.
    m_call.start([this] { return m_api->login(m_customerCodeEdit->text().trimmed(), m_passwordEdit->text()); });
}

void AccountDialog::onLoginFinished(bool ok, const QString& message, qlonglong userId, const QString& customerCode,
                                    const QString& fullName)
{
    if (m_step != Step::AwaitingLogin)
        return;
    if (!ok) {
        fail(message);
        return;
    }
    // These are stored now, but succeeded() turns true only once the version step has ended.
    m_userId = userId;
    m_customerCode = customerCode;
    m_fullName = fullName;
    animateBar(m_connectionBar, 100, 900);
    finishSignIn();
}

void AccountDialog::finishSignIn()
{
    m_versionBar->setValue(10);
    // The version bar jumps to 10 at once while the connection bar is still animating to 100.
    m_step = Step::WaitingBeforeVersion;
    // Dropped with the dialog when it is gone by then.
    QTimer::singleShot(700, this, [this] {
        if (m_step != Step::WaitingBeforeVersion)
            return;
        m_step = Step::AwaitingVersion;
        if (m_api)
            m_call.start([this] { return m_api->checkVersion(); });
        else
            onVersionCheckFinished(false, ApiClient::NotConfiguredMessage, QString(), false);
    });
    // The entries are saved as soon as the sign-in succeeds, before the version check, so they are
    // kept even if that check fails.
    rememberEntries();
}

void AccountDialog::rememberEntries()
{
    QSettings settings = editorSettings();
    // The trimmed code is saved, matching what was sent.
    settings.setValue(QString::fromLatin1(RememberedCustomerCodeKey), m_customerCodeEdit->text().trimmed());
    const bool remember = m_rememberBox->isChecked();
    settings.setValue(QString::fromLatin1(RememberPasswordKey), remember);
    // Written without waiting for the store, also when the dialog closes first.
    const QString entry = QString::fromLatin1(RememberedPasswordEntry);
    // Unchecking the box erases any stored password rather than leaving it behind.
    if (remember)
        CredentialStore::current().write(entry, m_passwordEdit->text());
    else
        CredentialStore::current().remove(entry);
}

void AccountDialog::onVersionCheckFinished(bool ok, const QString& message, const QString& latestVersion,
                                           bool mandatory)
{
    if (m_step != Step::AwaitingVersion)
        return;
    if (!ok) {
        fail(message);
        return;
    }
    // Done is set before the animation, so a duplicate answer during its 1200 ms is ignored and
    // done() leaves the state as it is.
    m_step = Step::Done;
    auto* animation = new QPropertyAnimation(m_versionBar, QByteArrayLiteral("value"), m_versionBar);
    animation->setEndValue(100);
    animation->setDuration(1200);
    // The values are copied into the lambda, and the result appears only when the bar reaches 100.
    connect(animation, &QPropertyAnimation::finished, this,
            [this, latestVersion, mandatory] { showVersionResult(latestVersion, mandatory); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AccountDialog::showVersionResult(const QString& latestVersion, bool mandatory)
{
    const QString installed = QCoreApplication::applicationVersion();
    // This is an exact string comparison. For example, installed 2.0 and latest 2.1 with mandatory
    // set give "Aggiornamento disponibile: 2.0 → 2.1 - OBBLIGATORIO".
    if (latestVersion == installed) {
        setStatus(QStringLiteral("Connessione stabilita. La versione %1 è aggiornata.").arg(installed));
    } else {
        setStatus(QStringLiteral("Aggiornamento disponibile: %1 → %2%3")
                      .arg(installed, latestVersion,
                           mandatory ? QStringLiteral(" - OBBLIGATORIO") : QString()));
    }
    m_succeeded = true;
    m_startButton->setText(QStringLiteral("OK"));
    m_startButton->setEnabled(true);
    // Start is rewired to accept; without the disconnect, one click would both accept and start
    // another sign-in.
    disconnect(m_startButton, &QPushButton::clicked, this, &AccountDialog::startSignIn);
    connect(m_startButton, &QPushButton::clicked, this, &QDialog::accept);
}
