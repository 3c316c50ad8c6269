// The developer side panel's list and editor, driven with mouse and keys, offscreen.
#include "app/connectionfile.h"
#include "app/developerconnections.h"
#include "app/ui/connectionlistmodel.h"
#include "app/ui/developerpanels.h"
#include "app/ui/uitest.h"
#include "platform/secretstore.h"
#include "support/testenv.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The password typed in the editor; the test checks that it appears in no widget text and not in
// the file.
const QString kPassword = u"Pa55-Teste!"_s;

// Records, per connection added, the password it was given; connectionCount() is the length of
// that list.
class CountingConnections : public app::ConnectionListTarget {
public:
    void clearConnections() override { passwords.clear(); }
    void addConnection(const QString&, const QString&, const QString& password) override { passwords.append(password); }
    // Leaves exactly one entry with an empty password, so any row past 0 has no connection behind
    // it.
    void useDefaultConnection() override { passwords = {QString()}; }
    int connectionCount() const override { return static_cast<int>(passwords.size()); }
    QStringList passwords;
};

class DeveloperPanelsTest : public ::testing::Test {
protected:
    // The list page is index 0 and the edit page index 1; the window must be exposed before mouse
    // clicks reach the widgets.
    void SetUp() override
    {
        pages.addWidget(&listPage);
        pages.addWidget(&editPage);
        pages.resize(400, 400);
        pages.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages));
    }

    // Writes the connection file, reloads it through dev and ignores the result, then clears shown
    // so only positions shown by the test's own actions are recorded.
    void load(const QByteArray& file)
    {
        testenv::writeBytes(fileName, file);
        (void)dev.CarregarConexoesDoJSON();
        shown.clear();
    }
    // Clicks the centre of the cell's visual rectangle inside the grid's viewport, as a user
    // would.
    void clickCell(int row, int column)
    {
        QTableView* grid = panels.grd_CNPJConexoes;
        const QRect cell = grid->visualRect(grid->model()->index(row, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    QByteArray fileBytes() const { return testenv::readBytes(fileName); }

    testenv::ProgramFolder folder;
    // Declared after folder and before dev: the initialisers run in declaration order, so fileName
    // needs folder to exist and dev needs fileName.
    QString fileName = folder.file(QString::fromLatin1(app::kConnectionFileName));
    app::CnpjConexoesTable table;
    CountingConnections connections;
    platform::SessionSecretStore secrets;
    QStringList log;
    // Log lines are appended to log; the last callback always returns an empty optional.
    app::DeveloperConnections dev{fileName,
                                  table,
                                  connections,
                                  secrets,
                                  [this](const QString& line) { log.append(line); },
                                  [](const QString&, const QString&) { return std::optional<QString>(); }};
    QStackedWidget pages;
    QWidget listPage;
    QWidget editPage;
    // The first hook reads this flag, so a test can pretend a run is active.
    bool runActive = false;
    QList<int> shown;
    QStringList errors;
    // Built last, since it uses dev and the three widgets; its hooks report whether a run is
    // active, record each shown position and record each error text.
    ui::DeveloperPanels panels{dev, pages, listPage, editPage,
                               ui::DeveloperPanels::Hooks{[this] { return runActive; },
                                                          [this](int position) { shown.append(position); },
                                                          [this](const QString& e) { errors.append(e); }}};
};

TEST_F(DeveloperPanelsTest, GridShowsOnlySelectionAndDatabase)
{
    // The first row has no "selected" key and shows as checked; the second has "selected":0 and
    // shows as unchecked.
    load(
        R"([{"empresa":1,"base":"A","usuario":"ua","senha":"segredo"},{"empresa":2,"base":"B","usuario":"ub","selected":0}])");
    const QAbstractItemModel& model = *panels.grd_CNPJConexoes->model();
    ASSERT_EQ(model.rowCount(), 2);
    // Only the selection and base columns exist, so user and password are never shown.
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.index(0, ui::ConnectionListModel::Selected).data(Qt::CheckStateRole), Qt::Checked);
    EXPECT_EQ(model.index(1, ui::ConnectionListModel::Selected).data(Qt::CheckStateRole), Qt::Unchecked);
    EXPECT_EQ(model.index(1, ui::ConnectionListModel::Base).data().toString(), u"B"_s);
    // Cells in column 1 are not editable.
    EXPECT_FALSE(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsEditable));
    const QStringList texts = uitest::visibleTexts(pages);
    EXPECT_FALSE(texts.contains(u"segredo"_s));
    EXPECT_FALSE(texts.contains(u"ua"_s));
}

TEST_F(DeveloperPanelsTest, GridFollowsTheClickedConnectionAndTheSelectionToggleWritesAtOnce)
{
    load(R"([{"empresa":1,"base":"A","usuario":"u"},{"empresa":2,"base":"B","usuario":"u"}])");

    // Clicking the Base cell of row 1 shows position 1 and moves the current row, but leaves the
    // file untouched.
    clickCell(1, ui::ConnectionListModel::Base);
    EXPECT_EQ(shown, QList<int>{1});
    EXPECT_EQ(table.currentRow(), 1);
    EXPECT_EQ(fileBytes(), R"([{"empresa":1,"base":"A","usuario":"u"},{"empresa":2,"base":"B","usuario":"u"}])");

    // Toggling the checkbox of row 0 writes the file at once: every row gets an explicit
    // "selected" value (row 0 now 0, row 1 1), followed by a trailing newline.
    clickCell(0, ui::ConnectionListModel::Selected);
    EXPECT_EQ(shown, (QList<int>{1, 0}));
    EXPECT_EQ(fileBytes(), R"([{"empresa":1,"base":"A","usuario":"u","selected":0},)"
                           R"({"empresa":2,"base":"B","usuario":"u","selected":1}])"
                           "\n");
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DeveloperPanelsTest, ClickOnARowWithoutItsConnectionIsReported)
{
    load(R"([{"empresa":1,"base":"A","usuario":"u"},{"empresa":2,"base":"B","usuario":"u"}])");
    // The window was shown again: the list holds the login's clone alone.
    connections.useDefaultConnection();
    // The click is refused: nothing is shown, and the error names the index that was out of range.
    clickCell(1, ui::ConnectionListModel::Base);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(errors, QStringList{u"Índice da lista fora dos limites (1)"_s});
}

TEST_F(DeveloperPanelsTest, IncludeThroughTheEditorKeepsThePasswordOutOfFileAndWidgets)
{
    load("[]");
    // Include opens the edit page with the inclusion prompt and the selection box already checked.
    QTest::mouseClick(panels.sbtIncluir, Qt::LeftButton);
    EXPECT_EQ(pages.currentWidget(), &editPage);
    EXPECT_EQ(panels.lblEditMsg->text(), u"Confirma Inclusão?"_s);
    EXPECT_TRUE(panels.ckbSelecionado->isChecked());
    QTest::keyClicks(panels.edtEmpresa, u"12"_s);
    QTest::keyClicks(panels.edtBase, u"ERP"_s);
    QTest::keyClicks(panels.edtUsuario, u"PLINSA"_s);
    QTest::keyClicks(panels.edtSenha, kPassword);
    // The password typed into the editor shows in no visible text.
    EXPECT_FALSE(uitest::visibleTexts(pages).contains(kPassword));

    // Saving returns to the list, writes the row without any password, stores the password under
    // base and user, passes it to the connection, shows row 0 and empties the password field.
    QTest::mouseClick(panels.sbtGravar, Qt::LeftButton);
    EXPECT_EQ(pages.currentWidget(), &listPage);
    EXPECT_EQ(fileBytes(), R"([{"empresa":12,"base":"ERP","usuario":"PLINSA","selected":1}])"
                           "\n");
    EXPECT_EQ(secrets.readPassword(u"ERP"_s, u"PLINSA"_s), kPassword);
    EXPECT_EQ(connections.passwords, QStringList{kPassword});
    EXPECT_EQ(shown, QList<int>{0});
    EXPECT_TRUE(panels.edtSenha->text().isEmpty());

    // Changing the row shows no password and keeps the kept one when none is typed.
    QTest::mouseClick(panels.sbtAlterar, Qt::LeftButton);
    // Change loads the row's fields but leaves the password field empty.
    EXPECT_EQ(panels.lblEditMsg->text(), u"Confirma Alterações?"_s);
    EXPECT_EQ(panels.edtBase->text(), u"ERP"_s);
    EXPECT_TRUE(panels.edtSenha->text().isEmpty());
    panels.ckbSelecionado->setChecked(false);
    // Saving with the password field empty rewrites only the selection; the connection still holds
    // the kept password.
    QTest::mouseClick(panels.sbtGravar, Qt::LeftButton);
    EXPECT_EQ(fileBytes(), R"([{"empresa":12,"base":"ERP","usuario":"PLINSA","selected":0}])"
                           "\n");
    EXPECT_EQ(connections.passwords, QStringList{kPassword});
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DeveloperPanelsTest, EditorRefusesToSaveDuringARun)
{
    const QByteArray file = R"([{"empresa":1,"base":"A","usuario":"u","selected":1}])"
                            "\n";
    load(file);
    runActive = true;
    // Each of Include, Change and Delete is opened and saved while a run is active; every save is
    // refused and the list page returns.
    for (QToolButton* open : {panels.sbtIncluir, panels.sbtAlterar, panels.sbtExcluir}) {
        QTest::mouseClick(open, Qt::LeftButton);
        panels.edtEmpresa->setText(u"2"_s);
        panels.edtBase->setText(u"B"_s);
        QTest::mouseClick(panels.sbtGravar, Qt::LeftButton);
        EXPECT_EQ(pages.currentWidget(), &listPage);
    }
    // Nothing was written and no row was added or removed.
    EXPECT_EQ(fileBytes(), file);
    EXPECT_EQ(table.rowCount(), 1);
}

TEST_F(DeveloperPanelsTest, CompanyCodeThatIsNotAnIntegerSavesNothing)
{
    const QByteArray file = R"([{"empresa":1,"base":"A","usuario":"u","selected":1}])"
                            "\n";
    load(file);
    QTest::mouseClick(panels.sbtAlterar, Qt::LeftButton);
    // "12a" is not a whole number, so saving reports an error naming the text, returns to the list
    // and writes nothing.
    panels.edtEmpresa->setText(u"12a"_s);
    QTest::mouseClick(panels.sbtGravar, Qt::LeftButton);
    EXPECT_EQ(errors, QStringList{u"'12a' não é um valor inteiro válido"_s});
    EXPECT_EQ(pages.currentWidget(), &listPage);
    EXPECT_EQ(fileBytes(), file);
}

TEST_F(DeveloperPanelsTest, DeleteAndCancel)
{
    load(R"([{"empresa":1,"base":"A","usuario":"u"},{"empresa":2,"base":"B","usuario":"u"}])");
    QTest::mouseClick(panels.sbtExcluir, Qt::LeftButton);
    EXPECT_EQ(panels.lblEditMsg->text(), u"Confirma Exclusão?"_s);
    // Cancel leaves the table with both rows.
    QTest::mouseClick(panels.sbtCancelar, Qt::LeftButton);
    EXPECT_EQ(pages.currentWidget(), &listPage);
    EXPECT_EQ(table.rowCount(), 2);

    clickCell(1, ui::ConnectionListModel::Base);
    // Delete acts on the current row: after the click on row 1, the editor shows its base "B".
    QTest::mouseClick(panels.sbtExcluir, Qt::LeftButton);
    EXPECT_EQ(panels.edtBase->text(), u"B"_s);
    // Confirming removes row 1; the remaining row is written with an explicit selected value of 1.
    QTest::mouseClick(panels.sbtGravar, Qt::LeftButton);
    EXPECT_EQ(fileBytes(), R"([{"empresa":1,"base":"A","usuario":"u","selected":1}])"
                           "\n");
}

} // namespace
