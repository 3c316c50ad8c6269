// The login form: warnings, the Enter chain, upper-casing, the failure box, and the data module's connection.
#include "app/U_Global_Library.h"
#include "app/ui/U_LoginTavorim.h"
#include "app/ui/uitest.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using uitest::RecordingNotifier;

// A login form on the fixture's settings, shown and active.
struct ShownLogin {
    // ASSERT cannot stop a test from a constructor, so whether the form became active is stored in
    // active, for each test to ASSERT on.
    ShownLogin()
        : library(uitest::fixtureSettings())
        , login(library, notifier)
    {
        login.show();
        active = QTest::qWaitForWindowActive(&login);
    }
    // Declaration order matters: the library and notifier must exist before the login form, which
    // receives both.
    app::TGlobal_Library library;
    RecordingNotifier notifier;
    ui::TF_LoginTavorim login;
    // The spies count the dialog's accepted and rejected signals over the form's lifetime.
    QSignalSpy accepted{&login, &QDialog::accepted};
    QSignalSpy rejected{&login, &QDialog::rejected};
    bool active = false;
};

TEST(Login, EveryEmptyFieldWarnsInOrderAndTheFocusEndsOnTheLastOne)
{
    struct Case {
        const char* name;
        // Texts for the database, company, user and password fields, in that order.
        QStringList typed; // banco, empresa, usuário, senha
        QStringList warnings;
        // The object name expected to hold the focus afterwards; null skips the check.
        const char* focus;
    };
    const std::vector<Case> cases = {
        {"all empty",
         {u""_s, u""_s, u""_s, u""_s},
         {u"Informe um banco!"_s, u"Informe a empresa!"_s, u"Informe um usuário!"_s, u"Informe uma senha!"_s},
         "edtSenha"},
        {"company and user empty",
         {u"ERP"_s, u""_s, u""_s, u"x"_s},
         {u"Informe a empresa!"_s, u"Informe um usuário!"_s},
         "edtUsuario"},
        {"only the database empty", {u""_s, u"1"_s, u"U"_s, u"x"_s}, {u"Informe um banco!"_s}, "edtBanco"},
        // Blanks count as text.
        {"blanks", {u" "_s, u" "_s, u" "_s, u" "_s}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new form for each case, so warnings and focus from one case do not carry over.
        ShownLogin f;
        ASSERT_TRUE(f.active);
        const QList<QLineEdit*> edits = {f.login.edtBanco, f.login.edtEmpresa, f.login.edtUsuario, f.login.edtSenha};
        for (int i = 0; i < 4; ++i)
            edits[i]->setText(c.typed[i]);
        // ValidaCampos() returns true only when it raised no warning.
        EXPECT_EQ(f.login.ValidaCampos(), c.warnings.isEmpty());
        EXPECT_EQ(f.notifier.warnings, c.warnings);
        // The focus ends on the last empty field checked: with all four empty that is edtSenha.
        if (c.focus) {
            EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(c.focus));
        }
        EXPECT_TRUE(f.login.isVisible()); // the form stays open
    }
}

TEST(Login, DatabaseCompanyAndUserAreUpperCasedWhileTypingThePasswordIsNot)
{
    ShownLogin f;
    ASSERT_TRUE(f.active);
    // Lower-case keystrokes come out upper-case in the database, company and user fields; the
    // password keeps its case and is masked.
    QTest::keyClicks(f.login.edtBanco, u"erp"_s);
    QTest::keyClicks(f.login.edtEmpresa, u"abc1"_s);
    QTest::keyClicks(f.login.edtUsuario, u"joao"_s);
    QTest::keyClicks(f.login.edtSenha, u"SeGrEdo"_s);
    EXPECT_EQ(f.login.edtBanco->text(), u"ERP"_s);
    EXPECT_EQ(f.login.edtEmpresa->text(), u"ABC1"_s);
    EXPECT_EQ(f.login.edtUsuario->text(), u"JOAO"_s);
    EXPECT_EQ(f.login.edtSenha->text(), u"SeGrEdo"_s);
    EXPECT_EQ(f.login.edtSenha->echoMode(), QLineEdit::Password);
    // Pasting is upper-cased as well.
    f.login.edtBanco->clear();
    // Text inserted by code is upper-cased as well, accented letters included: "colação" becomes
    // "COLAÇÃO".
    f.login.edtBanco->insert(u"colação"_s);
    EXPECT_EQ(f.login.edtBanco->text(), u"COLAÇÃO"_s);
}

TEST(Login, EscapeDoesNotEndTheFormAndCancelEndsItWithTheCancelResult)
{
    ShownLogin f;
    ASSERT_TRUE(f.active);
    // Escape is ignored, and the form stays open.
    QTest::keyClick(f.login.edtBanco, Qt::Key_Escape);
    EXPECT_TRUE(f.login.isVisible());
    // Cancel closes the form and emits rejected exactly once, leaving the Rejected result.
    QTest::mouseClick(f.login.b_cancela, Qt::LeftButton);
    EXPECT_FALSE(f.login.isVisible());
    EXPECT_EQ(f.rejected.count(), 1);
    EXPECT_EQ(f.login.result(), QDialog::Rejected);
}

using LoginOnFixture = uitest::FixtureTest;

// Enter on a focused button presses it: "&Cancela" ends the form, "&Login" checks the fields.
TEST(Login, EnterOnAFocusedButtonPressesIt)
{
    {
        ShownLogin f;
        ASSERT_TRUE(f.active);
        f.login.b_cancela->setFocus();
        // Return on the focused cancel button presses it, so the form is rejected.
        QTest::keyClick(f.login.b_cancela, Qt::Key_Return);
        EXPECT_EQ(f.rejected.count(), 1);
    }
    {
        ShownLogin f;
        ASSERT_TRUE(f.active);
        f.login.b_login->setFocus();
        // Return on the focused login button runs the field checks: with every field empty, the
        // first warning concerns the database and nothing is accepted.
        QTest::keyClick(f.login.b_login, Qt::Key_Return);
        EXPECT_EQ(f.notifier.warnings.value(0), u"Informe um banco!"_s);
        EXPECT_EQ(f.accepted.count(), 0);
    }
}

TEST_F(LoginOnFixture, TheEnterChainSubmitsFromThePasswordAndConnectsWithTheCompany)
{
    ShownLogin f;
    ASSERT_TRUE(f.active);
    // The form opens with the focus on the database field.
    EXPECT_EQ(QApplication::focusWidget(), f.login.edtBanco);

    // Typed in lower case: the form sends the database and the user upper-cased, as the server knows them.
    const QList<QPair<QLineEdit*, QString>> typing = {
        {f.login.edtBanco, pgtest::env("TAVORIM_PG_DATABASE").toLower()},
        {f.login.edtEmpresa, u"7"_s},
        {f.login.edtUsuario, pgtest::env("TAVORIM_PG_USER").toLower()},
        {f.login.edtSenha, pgtest::env("TAVORIM_PG_PASSWORD")},
    };
    // Each Return moves the focus to the next field; Return in the password field submits the
    // form.
    for (const auto& [edit, text] : typing) {
        EXPECT_EQ(QApplication::focusWidget(), edit);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    EXPECT_TRUE(f.notifier.errors.isEmpty()) << f.notifier.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.accepted.count(), 1);
    ASSERT_TRUE(f.library.hasConnection());
    db::Connection& login_connection = f.library.DBXConnection();
    EXPECT_TRUE(login_connection.connected());
    // The connection carries the upper-cased name the environment gives, although it was typed in
    // lower case.
    EXPECT_EQ(login_connection.params().userName(), pgtest::env("TAVORIM_PG_USER"));
    EXPECT_EQ(login_connection.params().database(), pgtest::env("TAVORIM_PG_DATABASE"));
    // The after-connect set-up ran with the company, then the login's own company call.
    EXPECT_EQ(pgtest::setUpCallsOf(*connection, pgtest::sessionOf(login_connection)),
              (QStringList{u"SET ROLE PLINSA_USER|-"_s, u"PLINSA.SET_NLS_PARAMETERS|-"_s,
                           u"PLINSA.PKG_PLINSA.SET_EMPRESA|7"_s, u"PLINSA.PKG_PLINSA.SET_EMPRESA|7"_s}));
    // Every clone of the login carries the set-up.
    EXPECT_TRUE(f.library.connectionTemplate().afterConnect() != nullptr);
}

TEST_F(LoginOnFixture, AFailedLoginShowsTheDatabasesErrorAndEndsTheFormWithTheCancelResult)
{
    struct Case {
        const char* name;
        QString empresa;
        QString senha;
    };
    const std::vector<Case> cases = {
        {"wrong password", u"1"_s, u"not-the-password"_s},
        // The after-connect call runs with 0; the login's own call passes the text, which the ERP refuses.
        {"company that is not a number", u"ABC"_s, pgtest::env("TAVORIM_PG_PASSWORD")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownLogin f;
        ASSERT_TRUE(f.active);
        f.login.edtBanco->setText(pgtest::env("TAVORIM_PG_DATABASE"));
        f.login.edtEmpresa->setText(c.empresa);
        f.login.edtUsuario->setText(pgtest::env("TAVORIM_PG_USER"));
        f.login.edtSenha->setText(c.senha);
        QTest::mouseClick(f.login.b_login, Qt::LeftButton);
        // A failure gives exactly one error: the fixed prefix followed by the database's text,
        // never the password typed.
        ASSERT_EQ(f.notifier.errors.size(), 1);
        EXPECT_TRUE(f.notifier.errors[0].startsWith(u"Erro ao conectar ao banco de dados: "_s))
            << f.notifier.errors[0].toStdString();
        EXPECT_GT(f.notifier.errors[0].size(), u"Erro ao conectar ao banco de dados: "_s.size());
        EXPECT_FALSE(f.notifier.errors[0].contains(c.senha));
        // A failed login closes the form as rejected and keeps no connection.
        EXPECT_EQ(f.rejected.count(), 1);
        EXPECT_FALSE(f.library.hasConnection());
    }
}

TEST_F(LoginOnFixture, TheFailureBoxIsARealModalBoxWithTheMessage)
{
    app::TGlobal_Library library(uitest::fixtureSettings());
    // The real message-box notifier, so the failure appears as a modal box.
    ui::MessageBoxNotifier notifier;
    ui::TF_LoginTavorim login(library, notifier);
    login.edtBanco->setText(pgtest::env("TAVORIM_PG_DATABASE"));
    login.edtEmpresa->setText(u"1"_s);
    login.edtUsuario->setText(pgtest::env("TAVORIM_PG_USER"));
    login.edtSenha->setText(u"wrong"_s);
    QString shown;
    // The first modal to appear is the login itself under exec(); only then is a handler set for
    // the next modal, the error box, and the login button clicked.
    uitest::answerNextModal([&](QWidget* modal) {
        if (modal == &login) { // the login itself first, then its box
            uitest::answerNextModal([&](QWidget* box) {
                // The standard message box's label holds the message; Return closes the box, and
                // the form then ends with the Rejected result.
                shown = box->findChild<QLabel*>(u"qt_msgbox_label"_s)->text();
                QTest::keyClick(box, Qt::Key_Return);
            });
            QTest::mouseClick(login.b_login, Qt::LeftButton);
        }
    });
    EXPECT_EQ(login.exec(), QDialog::Rejected);
    EXPECT_TRUE(shown.startsWith(u"Erro ao conectar ao banco de dados: "_s)) << shown.toStdString();
}

} // namespace
