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

TEST(Login, EveryEmptyFieldWarnsInOrderAndTheFocusEndsOnTheLastOne)
{
    struct Case {
        const char* name;
        QStringList typed; // banco, empresa, usuário, senha
        QStringList warnings;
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
        app::TGlobal_Library library(uitest::fixtureSettings());
        RecordingNotifier notifier;
        ui::TF_LoginTavorim login(library, notifier);
        login.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&login));
        const QList<QLineEdit*> edits = {login.edtBanco, login.edtEmpresa, login.edtUsuario, login.edtSenha};
        for (int i = 0; i < 4; ++i)
            edits[i]->setText(c.typed[i]);
        EXPECT_EQ(login.ValidaCampos(), c.warnings.isEmpty());
        EXPECT_EQ(notifier.warnings, c.warnings);
        if (c.focus) {
            EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(c.focus));
        }
        EXPECT_TRUE(login.isVisible()); // the form stays open
    }
}

TEST(Login, DatabaseCompanyAndUserAreUpperCasedWhileTypingThePasswordIsNot)
{
    app::TGlobal_Library library(uitest::fixtureSettings());
    RecordingNotifier notifier;
    ui::TF_LoginTavorim login(library, notifier);
    login.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&login));
    QTest::keyClicks(login.edtBanco, u"erp"_s);
    QTest::keyClicks(login.edtEmpresa, u"abc1"_s);
    QTest::keyClicks(login.edtUsuario, u"joao"_s);
    QTest::keyClicks(login.edtSenha, u"SeGrEdo"_s);
    EXPECT_EQ(login.edtBanco->text(), u"ERP"_s);
    EXPECT_EQ(login.edtEmpresa->text(), u"ABC1"_s);
    EXPECT_EQ(login.edtUsuario->text(), u"JOAO"_s);
    EXPECT_EQ(login.edtSenha->text(), u"SeGrEdo"_s);
    EXPECT_EQ(login.edtSenha->echoMode(), QLineEdit::Password);
    // Pasting is upper-cased as well.
    login.edtBanco->clear();
    login.edtBanco->insert(u"colação"_s);
    EXPECT_EQ(login.edtBanco->text(), u"COLAÇÃO"_s);
}

TEST(Login, EscapeDoesNotEndTheFormAndCancelEndsItWithTheCancelResult)
{
    app::TGlobal_Library library(uitest::fixtureSettings());
    RecordingNotifier notifier;
    ui::TF_LoginTavorim login(library, notifier);
    QSignalSpy rejected(&login, &QDialog::rejected);
    login.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&login));
    QTest::keyClick(login.edtBanco, Qt::Key_Escape);
    EXPECT_TRUE(login.isVisible());
    QTest::mouseClick(login.b_cancela, Qt::LeftButton);
    EXPECT_FALSE(login.isVisible());
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(login.result(), QDialog::Rejected);
}

using LoginOnFixture = uitest::FixtureTest;

TEST_F(LoginOnFixture, TheEnterChainSubmitsFromThePasswordAndConnectsWithTheCompany)
{
    app::TGlobal_Library library(uitest::fixtureSettings());
    RecordingNotifier notifier;
    ui::TF_LoginTavorim login(library, notifier);
    QSignalSpy accepted(&login, &QDialog::accepted);
    login.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&login));
    EXPECT_EQ(QApplication::focusWidget(), login.edtBanco);

    // Typed in lower case: the form sends the database and the user upper-cased, as the server knows them.
    const QList<QPair<QLineEdit*, QString>> typing = {
        {login.edtBanco, pgtest::env("TAVORIM_PG_DATABASE").toLower()},
        {login.edtEmpresa, u"7"_s},
        {login.edtUsuario, pgtest::env("TAVORIM_PG_USER").toLower()},
        {login.edtSenha, pgtest::env("TAVORIM_PG_PASSWORD")},
    };
    for (const auto& [edit, text] : typing) {
        EXPECT_EQ(QApplication::focusWidget(), edit);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    EXPECT_TRUE(notifier.errors.isEmpty()) << notifier.errors.join(u'\n').toStdString();
    EXPECT_EQ(accepted.count(), 1);
    ASSERT_TRUE(library.hasConnection());
    db::Connection& login_connection = library.DBXConnection();
    EXPECT_TRUE(login_connection.connected());
    EXPECT_EQ(login_connection.params().userName(), pgtest::env("TAVORIM_PG_USER"));
    EXPECT_EQ(login_connection.params().database(), pgtest::env("TAVORIM_PG_DATABASE"));
    // The after-connect set-up ran with the company, then the login's own company call.
    const QString backend = pgtest::scalar(login_connection, u"SELECT pg_backend_pid()"_s);
    EXPECT_EQ(
        pgtest::rows(*connection, u"SELECT procedure, coalesce(empresa, '-') FROM plinsa.chamada WHERE backend = "_s +
                                      backend + u" ORDER BY id"_s),
        (QStringList{u"SET ROLE PLINSA_USER|-"_s, u"PLINSA.SET_NLS_PARAMETERS|-"_s,
                     u"PLINSA.PKG_PLINSA.SET_EMPRESA|7"_s, u"PLINSA.PKG_PLINSA.SET_EMPRESA|7"_s}));
    // Every clone of the login carries the set-up.
    EXPECT_TRUE(library.connectionTemplate().afterConnect() != nullptr);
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
        app::TGlobal_Library library(uitest::fixtureSettings());
        RecordingNotifier notifier;
        ui::TF_LoginTavorim login(library, notifier);
        QSignalSpy rejected(&login, &QDialog::rejected);
        login.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&login));
        login.edtBanco->setText(pgtest::env("TAVORIM_PG_DATABASE"));
        login.edtEmpresa->setText(c.empresa);
        login.edtUsuario->setText(pgtest::env("TAVORIM_PG_USER"));
        login.edtSenha->setText(c.senha);
        QTest::mouseClick(login.b_login, Qt::LeftButton);
        ASSERT_EQ(notifier.errors.size(), 1);
        EXPECT_TRUE(notifier.errors[0].startsWith(u"Erro ao conectar ao banco de dados: "_s))
            << notifier.errors[0].toStdString();
        EXPECT_GT(notifier.errors[0].size(), u"Erro ao conectar ao banco de dados: "_s.size());
        EXPECT_FALSE(notifier.errors[0].contains(c.senha));
        EXPECT_EQ(rejected.count(), 1);
        EXPECT_FALSE(library.hasConnection());
    }
}

TEST_F(LoginOnFixture, TheFailureBoxIsARealModalBoxWithTheMessage)
{
    app::TGlobal_Library library(uitest::fixtureSettings());
    ui::MessageBoxNotifier notifier;
    ui::TF_LoginTavorim login(library, notifier);
    login.edtBanco->setText(pgtest::env("TAVORIM_PG_DATABASE"));
    login.edtEmpresa->setText(u"1"_s);
    login.edtUsuario->setText(pgtest::env("TAVORIM_PG_USER"));
    login.edtSenha->setText(u"wrong"_s);
    QString shown;
    uitest::answerNextModal([&](QWidget* modal) {
        if (modal == &login) { // the login itself first, then its box
            uitest::answerNextModal([&](QWidget* box) {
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
