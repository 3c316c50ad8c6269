// Developer mode's connection file: reading the files installations have, writing them back without passwords,
// and the table and connection list built from them.
#include "app/connectionfile.h"
#include "app/developerconnections.h"
#include "platform/exception.h"
#include "platform/secretstore.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A password with non-ASCII letters and symbols. The tests look for it in the written bytes and in
// every log line, and check that it reaches the store and the connections unchanged.
const QString kPassword = u"S3nh@-Secreta-ç"_s;

// Records one addConnection call. The defaulted equality lets EXPECT_EQ compare a whole recorded
// list against the expected one.
struct MadeConnection {
    QString database;
    QString user;
    QString password;
    bool operator==(const MadeConnection&) const = default;
};

// The window's connection list as far as developer mode sees it; the login's clone is recorded by name.
class RecordingConnections : public app::ConnectionListTarget {
public:
    // Empties the record, so the list after a load holds only what that load added.
    void clearConnections() override { made.clear(); }
    void addConnection(const QString& database, const QString& user, const QString& password) override
    {
        made.append({database, user, password});
    }
    // Replaces everything with one placeholder entry, "<login>" for both names and a null
    // password. A load that ends in Result::Failed is expected to leave exactly this entry.
    void useDefaultConnection() override
    {
        made.clear();
        made.append({u"<login>"_s, u"<login>"_s, QString()});
    }
    // DeveloperConnections sees this recorded size as the list's length. It drops to one after
    // useDefaultConnection, which the connectionPosition checks rely on.
    int connectionCount() const override { return static_cast<int>(made.size()); }

    QList<MadeConnection> made;
};

// The compared slice of a table row: company code, database, user, selected flag and connindex. In
// every loaded case, connindex runs 1, 2, 3 over the rows kept, whatever entries were skipped.
struct Row {
    int empresa;
    QString base;
    QString usuario;
    bool selected;
    int connindex;
    bool operator==(const Row&) const = default;
};

// Googletest finds this printer by argument-dependent lookup. A failing comparison then shows each
// Row as pipe-separated fields rather than raw bytes.
void PrintTo(const Row& r, std::ostream* os)
{
    *os << r.empresa << "|" << r.base.toStdString() << "|" << r.usuario.toStdString() << "|" << r.selected << "|"
        << r.connindex;
}

// Each test gets a fresh program folder, table, recording list and in-memory session store, with
// one DeveloperConnections wired to all of them.
class ConnectionFileTest : public ::testing::Test {
protected:
    // Copies the table into Row values and leaves out the optional password field of CnpjConexao.
    // Passwords are checked through the connections and the store instead.
    QList<Row> rows() const
    {
        QList<Row> result;
        for (const app::CnpjConexao& r : table.rows())
            result.append({r.empresa, r.base, r.usuario, r.selected, r.connindex});
        return result;
    }
    void writeFile(const QByteArray& bytes) { testenv::writeBytes(fileName, bytes); }
    QByteArray fileBytes() const { return testenv::readBytes(fileName); }

    testenv::ProgramFolder folder;
    // Members initialise in declaration order, so folder exists before its file name is built. dev
    // is declared last for the same reason: every member it references is constructed before it.
    QString fileName = folder.file(QString::fromLatin1(app::kConnectionFileName));
    app::CnpjConexoesTable table;
    RecordingConnections connections;
    platform::SessionSecretStore secrets;
    // Every line DeveloperConnections reports is appended here in order.
    QStringList log;
    // Each (database, user) pair for which a password was requested, in request order.
    QList<std::pair<QString, QString>> asked;
    // What the password prompt returns. It starts empty, which the code treats as the user
    // declining, so rows without a stored password get a null password.
    std::optional<QString> answer;
    app::DeveloperConnections dev{fileName,
                                  table,
                                  connections,
                                  secrets,
                                  [this](const QString& line) { log.append(line); },
                                  [this](const QString& database, const QString& user) {
                                      asked.append({database, user});
                                      return answer;
                                  }};
};

// One load/save/reload round per case. A missing, empty or unparsable file gives NoneValid, a
// top-level value that is not a list gives Failed, and so does a non-integer company code or
// selected. An incomplete object entry is logged and skipped. Non-object entries such as 7, "x"
// and null are skipped without a log line, so only indices 3, 4 and 5 are logged in that case.
TEST_F(ConnectionFileTest, TableOfFiles)
{
    using Result = app::DeveloperConnections::LoadResult;
    const QString none = u"AVISO: Nenhuma conexão válida carregada do JSON"_s;
    const QString notAList =
        u"ERRO ao carregar conexões do JSON: Conversão de tipo inválida: o arquivo não contém uma lista JSON"_s;
    const QString longBase = u"//oracle-producao.exemplo.com.br:1521/ERPPRD.exemplo.com.br"_s;
    struct Case {
        const char* name;
        std::optional<QByteArray> file; // nothing: no file
        QStringList log;
        QList<Row> rows;
        Result result;
        // The exact bytes SalvarJSONEmArquivo must write after the load. Members always come in
        // the order empresa, base, usuario, selected, with selected as 1 or 0. Unknown members and
        // senha are dropped, non-ASCII text is written as UTF-8 rather than escaped, and an empty
        // table is "[]" plus a newline.
        QByteArray written;
    };
    const std::vector<Case> cases = {
        {"missing",
         std::nullopt,
         {u"AVISO: Arquivo JSON não encontrado: "_s + fileName, none},
         {},
         Result::NoneValid,
         "[]\n"},
        {"empty", "", {u"AVISO: Arquivo JSON vazio"_s, none}, {}, Result::NoneValid, "[]\n"},
        {"blank", " \r\n\t ", {u"AVISO: Arquivo JSON vazio"_s, none}, {}, Result::NoneValid, "[]\n"},
        {"invalid JSON",
         "[{\"empresa\":1,",
         {u"ERRO: JSON inválido no arquivo"_s, none},
         {},
         Result::NoneValid,
         "[]\n"},
        {"two values without a list",
         "1, 2",
         {u"ERRO: JSON inválido no arquivo"_s, none},
         {},
         Result::NoneValid,
         "[]\n"},
        {"top-level object", R"({"empresa":1,"base":"ERP","usuario":"u"})", {notAList}, {}, Result::Failed, "[]\n"},
        {"top-level number", "5", {notAList}, {}, Result::Failed, "[]\n"},
        {"top-level string", R"("x")", {notAList}, {}, Result::Failed, "[]\n"},
        {"top-level null", " null\r\n", {notAList}, {}, Result::Failed, "[]\n"},
        {"incomplete entry in the middle",
         R"([{"empresa":1,"base":"A","usuario":"ua"},{"empresa":2,"base":"B"},{"empresa":3,"base":"C","usuario":"uc"}])",
         {u"AVISO: Registro JSON incompleto ou inválido no índice 1"_s},
         {{1, u"A"_s, u"ua"_s, true, 1}, {3, u"C"_s, u"uc"_s, true, 2}},
         Result::Loaded,
         R"([{"empresa":1,"base":"A","usuario":"ua","selected":1},{"empresa":3,"base":"C","usuario":"uc","selected":1}])"
         "\n"},
        {"null, empty and non-object entries",
         R"([7,"x",null,{"empresa":1,"base":"","usuario":"u"},{"empresa":2,"base":"B","usuario":null},)"
         R"({"empresa":3,"base":"C","usuario":"u","senha":null},{"empresa":4,"base":"D","usuario":"u"}])",
         {u"AVISO: Registro JSON incompleto ou inválido no índice 3"_s,
          u"AVISO: Registro JSON incompleto ou inválido no índice 4"_s,
          u"AVISO: Registro JSON incompleto ou inválido no índice 5"_s},
         {{4, u"D"_s, u"u"_s, true, 1}},
         Result::Loaded,
         R"([{"empresa":4,"base":"D","usuario":"u","selected":1}])"
         "\n"},
        {"selected missing, null, 0 and 5",
         R"([{"empresa":1,"base":"A","usuario":"u"},{"empresa":2,"base":"B","usuario":"u","selected":null},)"
         R"({"empresa":3,"base":"C","usuario":"u","selected":0},{"empresa":4,"base":"D","usuario":"u","selected":5}])",
         {},
         {{1, u"A"_s, u"u"_s, true, 1},
          {2, u"B"_s, u"u"_s, true, 2},
          {3, u"C"_s, u"u"_s, false, 3},
          {4, u"D"_s, u"u"_s, true, 4}},
         Result::Loaded,
         R"([{"empresa":1,"base":"A","usuario":"u","selected":1},{"empresa":2,"base":"B","usuario":"u","selected":1},)"
         R"({"empresa":3,"base":"C","usuario":"u","selected":0},{"empresa":4,"base":"D","usuario":"u","selected":1}])"
         "\n"},
        {"other members and blanks",
         "[ {\"extra\":[1,2], \"selected\":1, \"usuario\":\"u\", \"base\":\"A\", \"empresa\":9} ]\r\n",
         {},
         {{9, u"A"_s, u"u"_s, true, 1}},
         Result::Loaded,
         R"([{"empresa":9,"base":"A","usuario":"u","selected":1}])"
         "\n"},
        {"non-ASCII text",
         R"([{"empresa":1,"base":"Filial São João","usuario":"usuário\"ç\\","selected":1}])",
         {},
         {{1, u"Filial São João"_s, u"usuário\"ç\\"_s, true, 1}},
         Result::Loaded,
         R"([{"empresa":1,"base":"Filial São João","usuario":"usuário\"ç\\","selected":1}])"
         "\n"},
        {"characters outside the Basic Multilingual Plane, as UTF-8 and escaped",
         R"([{"empresa":1,"base":"Base😀X","usuario":"u\ud834\udd1e"}])",
         {},
         {{1, u"Base😀X"_s, u"u𝄞"_s, true, 1}},
         Result::Loaded,
         R"([{"empresa":1,"base":"Base😀X","usuario":"u𝄞","selected":1}])"
         "\n"},
        {"a lone surrogate stays escaped",
         R"([{"empresa":1,"base":"A\ud800B","usuario":"u"}])",
         {},
         {{1, u"A"_s + QChar(0xD800) + u"B"_s, u"u"_s, true, 1}},
         Result::Loaded,
         R"([{"empresa":1,"base":"A\ud800B","usuario":"u","selected":1}])"
         "\n"},
        {"Windows-1252 file",
         "[{\"empresa\":1,\"base\":\"Filial S\xe3o Jo\xe3o\",\"usuario\":\"u\"}]",
         {},
         {{1, u"Filial São João"_s, u"u"_s, true, 1}},
         Result::Loaded,
         R"([{"empresa":1,"base":"Filial São João","usuario":"u","selected":1}])"
         "\n"},
        {"UTF-8 with a byte-order mark",
         "\xef\xbb\xbf[{\"empresa\":1,\"base\":\"A\xc3\xa7\",\"usuario\":\"u\"}]",
         {},
         {{1, u"Aç"_s, u"u"_s, true, 1}},
         Result::Loaded,
         R"([{"empresa":1,"base":"Aç","usuario":"u","selected":1}])"
         "\n"},
        {"long connection string",
         R"([{"empresa":1,"base":")" + longBase.toUtf8() + R"(","usuario":"um_usuario_de_nome_muito_comprido_mesmo"}])",
         {},
         {{1, longBase, u"um_usuario_de_nome_muito_comprido_mesmo"_s, true, 1}},
         Result::Loaded,
         R"([{"empresa":1,"base":")" + longBase.toUtf8() +
             R"(","usuario":"um_usuario_de_nome_muito_comprido_mesmo","selected":1}])"
             "\n"},
        {"legacy file with senha",
         R"([{"empresa":12,"base":"ERP","usuario":"plinsa","senha":")" + kPassword.toUtf8() + R"(","selected":1}])",
         {},
         {{12, u"ERP"_s, u"plinsa"_s, true, 1}},
         Result::Loaded,
         R"([{"empresa":12,"base":"ERP","usuario":"plinsa","selected":1}])"
         "\n"},
        {"company code missing on the second entry",
         R"([{"empresa":1,"base":"A","usuario":"u"},{"base":"B","usuario":"u"},{"empresa":3,"base":"C","usuario":"u"}])",
         {u"ERRO ao carregar conexões do JSON: \"empresa\" não é um número inteiro no índice 1"_s},
         {{1, u"A"_s, u"u"_s, true, 1}},
         Result::Failed,
         R"([{"empresa":1,"base":"A","usuario":"u","selected":1}])"
         "\n"},
        {"selected not a number",
         R"([{"empresa":1,"base":"A","usuario":"u","selected":"sim"}])",
         {u"ERRO ao carregar conexões do JSON: \"selected\" não é um número inteiro no índice 0"_s},
         {},
         Result::Failed,
         "[]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file, the log and the store are reset for each case. The table and the recorded
        // connections are not, so every expectation also shows that a load replaces what the
        // previous case left behind.
        QFile::remove(fileName);
        if (c.file)
            writeFile(*c.file);
        log.clear();
        secrets = {};

        EXPECT_EQ(dev.CarregarConexoesDoJSON(), c.result);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(rows(), c.rows);
        // The current row is 0 whenever at least one row was kept, and -1 for an empty table.
        EXPECT_EQ(table.currentRow(), c.rows.isEmpty() ? -1 : 0);
        if (c.result == Result::Failed) {
            // A failed load falls back to the login's connection alone, even when rows loaded
            // before the error stay in the table. An example is row A in the missing-company case.
            EXPECT_EQ(connections.made, (QList<MadeConnection>{{u"<login>"_s, u"<login>"_s, QString()}}));
        } else {
            QList<MadeConnection> expected;
            for (const Row& r : c.rows)
                expected.append({r.base, r.usuario, r.base == u"ERP"_s ? kPassword : QString()});
            EXPECT_EQ(connections.made, expected);
        }

        // Saving follows every case, failed ones included, and writes just the rows in the table.
        // The password never reaches the file or a log line.
        dev.SalvarJSONEmArquivo();
        const QByteArray written = fileBytes();
        EXPECT_EQ(written, c.written);
        EXPECT_FALSE(written.contains("senha"));
        EXPECT_FALSE(QString::fromUtf8(written).contains(kPassword));
        for (const QString& line : log)
            EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();

        // What was written loads into the same table and is written again unchanged.
        const QList<Row> before = rows();
        log.clear();
        (void)dev.CarregarConexoesDoJSON();
        // Rows are compared across the reload only when the first load did not fail. The file
        // bytes must come back identical in every case.
        if (c.result != Result::Failed) {
            EXPECT_EQ(rows(), before);
        }
        dev.SalvarJSONEmArquivo();
        EXPECT_EQ(fileBytes(), written);
    }
}

TEST_F(ConnectionFileTest, LegacyPasswordMovesToTheStoreAndServesLaterLoads)
{
    // This legacy entry carries its password in senha and has no selected member.
    writeFile(R"([{"empresa":12,"base":"ERP","usuario":"plinsa","senha":")" + kPassword.toUtf8() + R"("}])");
    ASSERT_EQ(dev.CarregarConexoesDoJSON(), app::DeveloperConnections::LoadResult::Loaded);
    // Loading moves the legacy password into the store, keyed by database and user.
    EXPECT_EQ(secrets.readPassword(u"ERP"_s, u"plinsa"_s), kPassword);
    dev.SalvarJSONEmArquivo();

    // Cleared so that only the second load's connections are compared.
    connections.made.clear();
    (void)dev.CarregarConexoesDoJSON();
    // The rewritten file no longer has senha. The second load still gets the password, from the
    // store, and never prompts.
    EXPECT_EQ(connections.made, (QList<MadeConnection>{{u"ERP"_s, u"plinsa"_s, kPassword}}));
    EXPECT_TRUE(asked.isEmpty());
}

// Row B's password is already stored and row A's is not. The load therefore asks once, for A only,
// and connects both rows in file order. The answer given for A is then kept in the session store,
// so the second load asks nothing more.
TEST_F(ConnectionFileTest, APasswordNotKeptIsAskedForOnceAndKeptForTheSession)
{
    writeFile(R"([{"empresa":1,"base":"A","usuario":"ua"},{"empresa":2,"base":"B","usuario":"ub"}])");
    secrets.writePassword(u"B"_s, u"ub"_s, u"kept"_s);
    answer = kPassword;

    (void)dev.CarregarConexoesDoJSON();
    EXPECT_EQ(asked, (QList<std::pair<QString, QString>>{{u"A"_s, u"ua"_s}}));
    EXPECT_EQ(connections.made, (QList<MadeConnection>{{u"A"_s, u"ua"_s, kPassword}, {u"B"_s, u"ub"_s, u"kept"_s}}));

    (void)dev.CarregarConexoesDoJSON();
    EXPECT_EQ(asked.size(), 1);
}

// With the empty answer, the prompt declines. The row connects with a null password and nothing is
// stored, so the next load asks again. One recorded entry after two loads shows that each load
// rebuilds the list rather than appending to it.
TEST_F(ConnectionFileTest, ADeclinedPasswordLeavesTheConnectionWithoutOneAndIsAskedAgain)
{
    writeFile(R"([{"empresa":1,"base":"A","usuario":"ua"}])");
    (void)dev.CarregarConexoesDoJSON();
    (void)dev.CarregarConexoesDoJSON();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(connections.made, (QList<MadeConnection>{{u"A"_s, u"ua"_s, QString()}}));
    EXPECT_FALSE(secrets.readPassword(u"A"_s, u"ua"_s));
}

// Creating the file from the login writes one row with selected 1 and sends the password only to
// the store. The table stays closed, and a later load finds the password without prompting.
TEST_F(ConnectionFileTest, FileCreatedFromTheLoginKeepsItsPasswordOutOfTheFile)
{
    ASSERT_FALSE(dev.fileExists());
    dev.createFromLogin(7, u"ERP"_s, u"plinsa"_s, kPassword);
    EXPECT_FALSE(table.isOpen());
    EXPECT_EQ(fileBytes(), R"([{"empresa":7,"base":"ERP","usuario":"plinsa","selected":1}])"
                           "\n");
    EXPECT_EQ(secrets.readPassword(u"ERP"_s, u"plinsa"_s), kPassword);

    ASSERT_EQ(dev.CarregarConexoesDoJSON(), app::DeveloperConnections::LoadResult::Loaded);
    EXPECT_EQ(connections.made, (QList<MadeConnection>{{u"ERP"_s, u"plinsa"_s, kPassword}}));
    EXPECT_TRUE(asked.isEmpty());
}

// switchOn with no file builds one from the login and loads it. The row gets connindex 1 and its
// connection gets the login's password from the store.
TEST_F(ConnectionFileTest, SwitchingOnWithoutAFileLoadsOneMadeFromTheLogin)
{
    EXPECT_EQ(dev.switchOn(7, u"ERP"_s, u"plinsa"_s, kPassword), app::DeveloperConnections::LoadResult::Loaded);
    EXPECT_EQ(rows(), (QList<Row>{{7, u"ERP"_s, u"plinsa"_s, true, 1}}));
    EXPECT_EQ(connections.made, (QList<MadeConnection>{{u"ERP"_s, u"plinsa"_s, kPassword}}));
    EXPECT_FALSE(fileBytes().contains(kPassword.toUtf8()));

    // A file that is there is loaded as it is.
    writeFile(R"([{"empresa":1,"base":"A","usuario":"u"},{"empresa":2,"base":"B","usuario":"u"}])");
    (void)dev.switchOn(7, u"ERP"_s, u"plinsa"_s, kPassword);
    // Once a file exists, switchOn loads its two rows and adds nothing from the login.
    EXPECT_EQ(rows().size(), 2);
}

// The file exists, so switchOn does not build one from the login. Its only entry has an empty
// base. The load logs the index warning and the none-valid warning, and switchOn then throws.
TEST_F(ConnectionFileTest, SwitchingOnWithoutAValidEntryRaises)
{
    writeFile(R"([{"empresa":1,"base":"","usuario":"u"}])");
    try {
        (void)dev.switchOn(7, u"ERP"_s, u"plinsa"_s, kPassword);
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.message(), u"Nenhuma conexão encontrada!"_s);
    }
    EXPECT_EQ(log, (QStringList{u"AVISO: Registro JSON incompleto ou inválido no índice 0"_s,
                                u"AVISO: Nenhuma conexão válida carregada do JSON"_s}));
}

TEST_F(ConnectionFileTest, WritingReplacesTheFileAtOnceForItsOwnerOnly)
{
    writeFile("[]\n");
    // The starting mode is 0644, readable by group and others, so the test can see the mode
    // change.
    ASSERT_TRUE(QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(fileName).constData(), &before), 0);

    dev.createFromLogin(1, u"A"_s, u"u"_s, QString());

    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(fileName).constData(), &after), 0);
    // The mask keeps only the permission bits. 0600 is read and write for the owner only, whatever
    // mode the earlier file had.
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    // A new file renamed over the old one, never the old one truncated and rewritten.
    EXPECT_NE(after.st_ino, before.st_ino);
}

TEST_F(ConnectionFileTest, AFailedWriteRaisesAndLeavesNoPartialFile)
{
    // The subfolder "falta" does not exist, so the write cannot succeed.
    const QString inMissingFolder = folder.file(u"falta/"_s + QString::fromLatin1(app::kConnectionFileName));
    EXPECT_THROW(app::writeConnectionFile(inMissingFolder, "[]\n"), platform::Exception);
    // The failed write leaves nothing at the target path.
    EXPECT_FALSE(QFileInfo::exists(inMissingFolder));
}

// A disk that fills up during the write (the process's file-size limit stands in for it) keeps the earlier file.
TEST_F(ConnectionFileTest, AWriteThatDoesNotFitKeepsTheEarlierFile)
{
    const QByteArray earlier = R"([{"empresa":1,"base":"A","usuario":"u","selected":1}])"
                               "\n";
    writeFile(earlier);
    QList<app::CnpjConexao> many;
    // 200 rows of the same shape make the text larger than the 4096-byte limit set below, which
    // the assertion confirms.
    for (int i = 1; i <= 200; ++i)
        many.append({i, u"ERP"_s, u"usuario"_s, std::nullopt, true, i});
    const QByteArray text = app::connectionFileText(many);
    ASSERT_GT(text.size(), 4096);

    QString message;
    {
        // While this object lives, the process cannot write files larger than 4096 bytes, so the
        // write fails partway through with the system's "File too large" error. The limit is
        // lifted when the block ends, before the checks run.
        const testenv::FileSizeLimit limit(4096);
        try {
            app::writeConnectionFile(fileName, text);
        } catch (const platform::Exception& e) {
            message = e.message();
        }
    }
    // The message is the fixed Portuguese prefix, the full path, then the system's error text.
    EXPECT_EQ(message, u"Não foi possível gravar o arquivo "_s + fileName + u": File too large"_s);
    EXPECT_EQ(fileBytes(), earlier);
    // Hidden and system entries are listed too, so any leftover temporary or partial file would
    // show up next to the connection file.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList{QString::fromLatin1(app::kConnectionFileName)});
}

TEST_F(ConnectionFileTest, SelectionToggleWritesAtOnceAndRowsFindTheirConnections)
{
    // Row 0 starts selected because selected is missing, and row 1 starts unselected.
    writeFile(R"([{"empresa":1,"base":"A","usuario":"u"},{"empresa":2,"base":"B","usuario":"u","selected":0}])");
    (void)dev.CarregarConexoesDoJSON();

    // Each toggle flips one row's flag and writes the file at once. No separate save call comes
    // before the byte check.
    dev.toggleSelected(1);
    dev.toggleSelected(0);
    EXPECT_EQ(fileBytes(), R"([{"empresa":1,"base":"A","usuario":"u","selected":0},)"
                           R"({"empresa":2,"base":"B","usuario":"u","selected":1}])"
                           "\n");
    // While the list still holds the load's two connections, row 1 (connindex 2) is at position 1.
    EXPECT_EQ(dev.connectionPosition(1), 1);

    // After the window was shown again the list holds the login's clone alone: the second row has no connection.
    connections.useDefaultConnection();
    EXPECT_EQ(dev.connectionPosition(0), 0);
    // With one connection left, row 0 still maps to position 0. Row 1 has none, and row 5 does not
    // exist at all.
    EXPECT_EQ(dev.connectionPosition(1), std::nullopt);
    EXPECT_EQ(dev.connectionPosition(5), std::nullopt);
}

TEST_F(ConnectionFileTest, EditorOperationsWriteAndReloadTheFile)
{
    // The row's legacy password "velha" moves to the store during this load.
    writeFile(R"([{"empresa":1,"base":"A","usuario":"u","senha":"velha"}])");
    (void)dev.CarregarConexoesDoJSON();

    // Include adds row B unselected, stores its password and reloads, which is why the result is
    // Loaded. B gets connindex 2 after the reload.
    EXPECT_EQ(dev.Gravar(app::EditOperation::Include, {2, u"B"_s, u"ub"_s, kPassword, false, 0}, false),
              app::DeveloperConnections::LoadResult::Loaded);
    EXPECT_EQ(rows(), (QList<Row>{{1, u"A"_s, u"u"_s, true, 1}, {2, u"B"_s, u"ub"_s, false, 2}}));
    EXPECT_EQ(secrets.readPassword(u"B"_s, u"ub"_s), kPassword);

    // A change that leaves the password out keeps the row's own.
    table.setCurrentRow(0);
    // An engaged result counts as true, meaning the change was saved. Here the company code
    // becomes 10 and selected becomes false.
    EXPECT_TRUE(dev.Gravar(app::EditOperation::Change, {10, u"A"_s, u"u"_s, std::nullopt, false, 0}, false));
    EXPECT_EQ(rows().at(0), (Row{10, u"A"_s, u"u"_s, false, 1}));
    // The change gave no password, so the reload's first connection uses the row's stored "velha".
    EXPECT_EQ(connections.made.at(0).password, u"velha"_s);

    table.setCurrentRow(1);
    // Delete removes the current row, set to B just above. The data passed is ignored.
    EXPECT_TRUE(dev.Gravar(app::EditOperation::Delete, {}, false));
    EXPECT_EQ(rows(), (QList<Row>{{10, u"A"_s, u"u"_s, false, 1}}));
    EXPECT_EQ(fileBytes(), R"([{"empresa":10,"base":"A","usuario":"u","selected":0}])"
                           "\n");
    // Every row had a stored password throughout, so nothing was ever asked.
    EXPECT_TRUE(asked.isEmpty());
}

// With the last argument true, Gravar returns an empty optional for every operation. The table,
// the file bytes and the store are all left as they were.
TEST_F(ConnectionFileTest, EditorRefusesToSaveDuringARun)
{
    const QByteArray file = R"([{"empresa":1,"base":"A","usuario":"u","selected":1}])"
                            "\n";
    writeFile(file);
    (void)dev.CarregarConexoesDoJSON();
    for (const auto operation : {app::EditOperation::Include, app::EditOperation::Change, app::EditOperation::Delete})
        EXPECT_EQ(dev.Gravar(operation, {2, u"B"_s, u"u"_s, kPassword, true, 0}, true), std::nullopt);
    EXPECT_EQ(rows(), (QList<Row>{{1, u"A"_s, u"u"_s, true, 1}}));
    EXPECT_EQ(fileBytes(), file);
    EXPECT_FALSE(secrets.readPassword(u"B"_s, u"u"_s));
}

// The store keeps an empty password apart from a missing one. An empty stored value reads back as
// an empty QString, while an unknown pair reads as nullopt.
TEST(SecretStore, SessionStoreKeepsPasswordsByDatabaseAndUser)
{
    platform::SessionSecretStore store;
    store.writePassword(u"A"_s, u"u"_s, u"one"_s);
    store.writePassword(u"A"_s, u"v"_s, QString());
    EXPECT_EQ(store.readPassword(u"A"_s, u"u"_s), u"one"_s);
    EXPECT_EQ(store.readPassword(u"A"_s, u"v"_s), QString());
    EXPECT_EQ(store.readPassword(u"B"_s, u"u"_s), std::nullopt);
}

// Restores an environment variable when it goes.
class EnvironmentScope {
public:
    // qgetenv returns a null array for an unset variable, and a null value here asks for the
    // variable to be unset. An empty but non-null value sets it to empty.
    EnvironmentScope(const char* name, const QByteArray& value)
        : m_name(name)
        , m_previous(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Puts back the earlier value, or unsets the variable if it was unset before.
    ~EnvironmentScope()
    {
        if (m_previous.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, m_previous);
    }
    // Copying is deleted so the variable is restored exactly once.
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the scope. Both callers pass constants.
    const char* m_name;
    QByteArray m_previous;
};

// makeSecretStore returns the in-memory session store in two situations: when the selecting
// variable says "session", and when DBUS_SESSION_BUS_ADDRESS is unset. Each scope restores its
// variable before the next block runs.
TEST(SecretStore, SessionOnlyWhenAskedOrWithoutASessionBus)
{
    {
        const EnvironmentScope sessionOnly(platform::kSecretStoreVariable, "session");
        const auto store = platform::makeSecretStore();
        EXPECT_NE(dynamic_cast<platform::SessionSecretStore*>(store.get()), nullptr);
    }
    {
        const EnvironmentScope noBus("DBUS_SESSION_BUS_ADDRESS", QByteArray());
        const auto store = platform::makeSecretStore();
        EXPECT_NE(dynamic_cast<platform::SessionSecretStore*>(store.get()), nullptr);
    }
}

} // namespace
