#pragma once

#include <QCoroTask>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class VornField;
class VornScrollArea;
class VornSession;
class VornSpinner;

// What the till shows while nobody is logged in: account and password, "remember me", and the
// server address. The gate replaces it with the home screen once the session is logged in.
class LoginScreen final : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(VornSession *session, QWidget *parent = nullptr);

    bool rememberLogin() const;
    // Small: a window shorter than the form scrolls it rather than growing to fit.
    QSize minimumSizeHint() const override;

    QCoro::Task<> submit();
    // Without a system keychain "记住登录" cannot keep anything: switched off, and the note says so.
    QCoro::Task<> checkSecureStore();
    bool secureStoreMissing() const { return _noKeychain; }
    QCoro::Task<> openServerSettings();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_buildForm(QWidget *parent);
    bool _validate();
    void _syncLoading();
    void _toggleObscured();
    void _scrollWhenShort();

    VornSession *_session;
    QWidget *_canvas;
    QVBoxLayout *_root;
    // Made the first time the window is shorter than the form: most tills never need it.
    VornScrollArea *_scroll = nullptr;
    QLineEdit *_account;
    QLineEdit *_password;
    VornField *_accountField;
    VornField *_passwordField;
    QAction *_eye;
    QCheckBox *_remember;
    QLabel *_keychainNote = nullptr;
    bool _noKeychain = false;
    bool _secureStoreAsked = false;
    QPushButton *_serverButton;
    QPushButton *_loginButton;
    VornSpinner *_spinner;
    bool _obscured = true;
};
