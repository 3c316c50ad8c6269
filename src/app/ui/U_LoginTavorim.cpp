/*
 * Builds the frameless login dialog with four fields: database, company, user and password. The
 * first three are upper-cased as typed and the password is hidden. Enter in each field moves focus
 * to the next one. Enter in the password field, or a click on Login, checks that no field is empty
 * and then asks the global library to connect. A successful connection accepts the dialog and any
 * failure shows an error and rejects it, so the caller learns the outcome from the dialog's
 * result.
 */
#include "app/ui/U_LoginTavorim.h"

#include "app/U_Global_Library.h"
#include "app/ui/notifier.h"
#include "app/ui/theme.h"
#include "platform/exception.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

using namespace Qt::StringLiterals;

namespace ui {

namespace {

// Upper-cases what is typed or pasted.
class UpperCaseValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        // Always Acceptable: the validator only rewrites and never refuses, so any text, empty
        // included, passes through upper-cased.
        input = input.toUpper();
        return Acceptable;
    }
};

} // namespace

TF_LoginTavorim::TF_LoginTavorim(app::TGlobal_Library& globalLibrary, Notifier& notifier, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , edtBanco(new QLineEdit(this))
    , edtEmpresa(new QLineEdit(this))
    , edtUsuario(new QLineEdit(this))
    , edtSenha(new QLineEdit(this))
    , b_login(new QPushButton(u"&Login"_s, this))
    , b_cancela(new QPushButton(u"&Cancela"_s, this))
    , m_globalLibrary(globalLibrary)
    , m_notifier(notifier)
{
    setObjectName(u"F_LoginTavorim"_s);
    setWindowTitle(theme::kProgramName);
    setFixedSize(439, 180);
    setAutoFillBackground(true);
    setPalette(theme::whitePalette());

    edtBanco->setObjectName(u"edtBanco"_s);
    edtEmpresa->setObjectName(u"edtEmpresa"_s);
    edtUsuario->setObjectName(u"edtUsuario"_s);
    edtSenha->setObjectName(u"edtSenha"_s);
    b_login->setObjectName(u"b_login"_s);
    b_cancela->setObjectName(u"b_cancela"_s);
    // The password field gets no validator, so its case is kept as typed.
    for (QLineEdit* edit : {edtBanco, edtEmpresa, edtUsuario})
        edit->setValidator(new UpperCaseValidator(edit));
    edtSenha->setEchoMode(QLineEdit::Password);
    // Enter in a field is handled by the Enter chain alone, never by a default button.
    for (QPushButton* button : {b_login, b_cancela}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    // The Enter chain runs in the same order as the tab order set below; the password field's
    // Enter submits, so pressing Enter through all four fields logs in.
    connect(edtBanco, &QLineEdit::returnPressed, edtEmpresa, [this] { edtEmpresa->setFocus(); });
    connect(edtEmpresa, &QLineEdit::returnPressed, edtUsuario, [this] { edtUsuario->setFocus(); });
    connect(edtUsuario, &QLineEdit::returnPressed, edtSenha, [this] { edtSenha->setFocus(); });
    connect(edtSenha, &QLineEdit::returnPressed, this, &TF_LoginTavorim::b_loginClick);
    connect(b_login, &QPushButton::clicked, this, &TF_LoginTavorim::b_loginClick);
    // Cancela rejects at once, without validating the fields.
    connect(b_cancela, &QPushButton::clicked, this, &QDialog::reject);

    auto* title = new QLabel(u"  "_s + theme::kProgramName, this);
    title->setObjectName(u"LB_Titulo"_s);
    title->setAutoFillBackground(true);
    title->setPalette(theme::titlePalette());
    title->setMinimumHeight(28);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSize(titleFont.pointSize() + 2);
    title->setFont(titleFont);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(u"Banco"_s, this), 0, 0);
    fields->addWidget(edtBanco, 0, 1);
    fields->addWidget(new QLabel(u"Empresa"_s, this), 1, 0);
    fields->addWidget(edtEmpresa, 1, 1);
    fields->addWidget(new QLabel(u"Usuário"_s, this), 2, 0);
    fields->addWidget(edtUsuario, 2, 1);
    fields->addWidget(new QLabel(u"Senha"_s, this), 3, 0);
    fields->addWidget(edtSenha, 3, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(b_login);
    buttons->addWidget(b_cancela);
    buttons->addStretch();
    buttons->addWidget(new QLabel(theme::kVersion, this));
    // The button column spans all four field rows, in the third grid column.
    fields->addLayout(buttons, 0, 2, 4, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 6);
    layout->addWidget(title);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(10, 4, 10, 0);
    body->addLayout(fields);
    layout->addLayout(body);

    setTabOrder(edtBanco, edtEmpresa);
    setTabOrder(edtEmpresa, edtUsuario);
    setTabOrder(edtUsuario, edtSenha);
    setTabOrder(edtSenha, b_login);
    setTabOrder(b_login, b_cancela);
}

void TF_LoginTavorim::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Focus is set after the base show, so the first field has it each time the dialog opens.
    edtBanco->setFocus();
}

void TF_LoginTavorim::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The fields handle their own Enter (the Enter chain) and a focused button takes it as a click; only an
        // Enter that no control takes moves on in tab order.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        else if (qobject_cast<QLineEdit*>(focusWidget()) == nullptr)
            focusNextChild();
        // Every Enter is consumed here, so QDialog's own default-button handling never sees it.
        return;
    case Qt::Key_Escape:
        // The form has no Esc key: only "&Cancela" ends it.
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TF_LoginTavorim::paintEvent(QPaintEvent* event)
{
    // The base paints first, then a 2-pixel border in the theme green is drawn, since the
    // frameless window has none of its own.
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(theme::kGreen, 2));
    // Shrinking the rectangle by one pixel keeps the 2-pixel pen, which is centred on the
    // rectangle, inside the widget.
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

bool TF_LoginTavorim::ValidaCampos()
{
    struct Field {
        QLineEdit* edit;
        QString warning;
    };
    const Field fields[] = {
        {edtBanco, u"Informe um banco!"_s},
        {edtEmpresa, u"Informe a empresa!"_s},
        {edtUsuario, u"Informe um usuário!"_s},
        {edtSenha, u"Informe uma senha!"_s},
    };
    // Every empty field is warned about in order, not just the first. Each warning moves focus, so
    // with Banco and Senha empty there are two warnings and focus ends on Senha.
    bool valid = true;
    for (const Field& field : fields) {
        if (!field.edit->text().isEmpty())
            continue;
        m_notifier.warning(this, field.warning);
        field.edit->setFocus();
        valid = false;
    }
    return valid;
}

void TF_LoginTavorim::b_loginClick()
{
    if (!ValidaCampos())
        return;
    try {
        // The texts are passed as shown, the first three already upper-cased. A failure rejects
        // the dialog instead of leaving it open for another try.
        m_globalLibrary.Conectar(edtBanco->text(), edtEmpresa->text(), edtUsuario->text(), edtSenha->text());
        accept();
    } catch (const platform::Exception& e) {
        m_notifier.error(this, u"Erro ao conectar ao banco de dados: "_s + e.message());
        reject();
    } catch (const std::exception& e) {
        m_notifier.error(this, u"Erro ao conectar ao banco de dados: "_s + QString::fromUtf8(e.what()));
        reject();
    }
}

} // namespace ui
