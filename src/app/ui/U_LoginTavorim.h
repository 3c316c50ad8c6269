#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace app {
class TGlobal_Library;
}

namespace ui {

class Notifier;

// The login form: database, company, user and password. Enter moves from field to field and submits from the
// password; the first three fields are upper-cased while typing. A successful login accepts the dialog; a failed one
// shows the database's error and rejects it, which ends the program.
class TF_LoginTavorim final : public QDialog {
    Q_OBJECT

public:
    TF_LoginTavorim(app::TGlobal_Library& globalLibrary, Notifier& notifier, QWidget* parent = nullptr);

    QLineEdit* edtBanco;
    QLineEdit* edtEmpresa;
    QLineEdit* edtUsuario;
    QLineEdit* edtSenha;
    QPushButton* b_login;
    QPushButton* b_cancela;

    // Shows a warning for every empty field, in order, leaving the focus on the last one; true when none is empty.
    [[nodiscard]] bool ValidaCampos();
    void b_loginClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    app::TGlobal_Library& m_globalLibrary;
    Notifier& m_notifier;
};

} // namespace ui
