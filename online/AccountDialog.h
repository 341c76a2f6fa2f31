#pragma once

#include "online/PendingCall.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class ApiClient;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The sign-in dialog: customer code and password, then three requests of the
// given client one after the other (health check, sign-in, version check),
// each step shown by a label and an animated progress bar and a status line.
// A successful sign-in leaves its bearer token in the client; the customer
// code, and on request the password (in the credential store only), are
// remembered for the next time. When the version step succeeds the "Start"
// button becomes "OK", which accepts the dialog.
//
// The dialog only takes the client's answer to the call it is waiting for
// (PendingCall), in the step that awaits it: the start-up version check, or a
// sign-in still running from an earlier dialog, never moves it on. The
// remembered password comes from the credential store when the store answers.
//
// Widgets reached by tests carry object names: "customerCodeEdit",
// "passwordEdit", "rememberBox", "startButton", "cancelButton",
// "connectionBar", "versionBar", "connectionLabel", "versionLabel", "statusLabel".
class AccountDialog : public QDialog
{
    Q_OBJECT

public:
    // Settings keys (organisation and application "Torvane") of the remembered entries.
    static constexpr const char* RememberedCustomerCodeKey = "account/customerCode";
    static constexpr const char* RememberPasswordKey = "account/rememberPassword";
    // Credential store entry of the remembered password.
    static constexpr const char* RememberedPasswordEntry = "account/password";

    AccountDialog(ApiClient* api, QWidget* parent = nullptr);

    // Read after the dialog has closed.
    bool succeeded() const { return m_succeeded; }
    qlonglong userId() const { return m_userId; }
    QString customerCode() const { return m_customerCode; }
    QString fullName() const { return m_fullName; }

    void setStatus(const QString& text);

    // Closing the dialog in any state ends its work: a version check still
    // waiting to be sent is dropped, later replies are not taken.
    void done(int result) override;

public slots:
    void startSignIn();
    void onHealthFinished(bool ok, const QString& message);
    void onLoginFinished(bool ok, const QString& message, qlonglong userId, const QString& customerCode,
                         const QString& fullName);

public:
    void onVersionCheckFinished(bool ok, const QString& message, const QString& latestVersion, bool mandatory);

private:
    enum class Step { Ready, AwaitingHealth, AwaitingLogin, WaitingBeforeVersion, AwaitingVersion, Done };

    static void animateBar(QProgressBar* bar, int target, int msecs);
    void fail(const QString& message);
    void finishSignIn();
    void showVersionResult(const QString& latestVersion, bool mandatory);
    void rememberEntries();

    QPointer<ApiClient> m_api;
    QLineEdit* m_customerCodeEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QCheckBox* m_rememberBox = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QProgressBar* m_connectionBar = nullptr;
    QProgressBar* m_versionBar = nullptr;
    QLabel* m_connectionLabel = nullptr;
    QLabel* m_versionLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    bool m_succeeded = false;
    qlonglong m_userId = 0;
    QString m_customerCode;
    QString m_fullName;
    Step m_step = Step::Ready;
    PendingCall m_call;
};
