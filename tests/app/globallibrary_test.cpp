// The data module beyond the login: the company call, the daily logs, the second connection and the login
// connection's own type mapping.
#include "app/U_Global_Library.h"
#include "app/clock.h"
#include "db/databaseerror.h"
#include "db/query.h"
#include "settableclock.h"
#include "support/pgtest.h"
#include "support/testenv.h"

#include <QDir>
#include <QDirIterator>

using namespace Qt::StringLiterals;

namespace {

using GlobalLibrary = pgtest::PostgresTest;

// The day and time the log tests write at.
apptest::SettableClock logClock()
{
    // A fixed moment, so the yymmdd suffix of each log file's name and the timestamp prefix of
    // logged lines are known in advance.
    apptest::SettableClock clock;
    clock.current = QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9));
    return clock;
}

// Logs in with the fixture's database, user and password read from the environment. The company
// defaults to "1", and one test passes "3" to see it reach SET_EMPRESA.
void logIn(app::TGlobal_Library& library, const QString& company = u"1"_s)
{
    library.Conectar(pgtest::env("TAVORIM_PG_DATABASE"), company, pgtest::env("TAVORIM_PG_USER"),
                     pgtest::env("TAVORIM_PG_PASSWORD"));
}

// Every file under the folder, with its bytes.
QMap<QString, QByteArray> filesUnder(const QString& folder)
{
    // Walks the folder recursively, hidden files included, keying each file by its path relative
    // to the folder so the result compares directly to a map literal. Folders themselves are not
    // listed, so an empty subfolder leaves the map empty.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), testenv::readBytes(path));
    }
    return files;
}

// Before the login there is no connection to call on, so SetEmpresa throws. After it, the code is
// recorded as text: 42.0 becomes "42" and 7.5 becomes "7.5".
TEST_F(GlobalLibrary, SetEmpresaSelectsTheCompanyOnTheLoginConnection)
{
    app::TGlobal_Library library(pgtest::fixtureSettings());
    EXPECT_THROW(library.SetEmpresa(42), db::DatabaseError);

    logIn(library);
    for (const auto& [code, recorded] : {std::pair{42.0, u"42"_s}, std::pair{7.5, u"7.5"_s}}) {
        library.SetEmpresa(code);
        // Reads the most recent set-up call recorded for the login connection's own session.
        EXPECT_EQ(pgtest::setUpCallsOf(*connection, pgtest::sessionOf(library.DBXConnection())).last(),
                  u"PLINSA.PKG_PLINSA.SET_EMPRESA|"_s + recorded);
    }
}

// The same query runs on the login connection and on a connected copy of its template. The login
// connection reads numeric(2,0) as qint8 and numeric(10,2) as double, while the copy reads both as
// QString.
TEST_F(GlobalLibrary, OnlyTheLoginConnectionReadsDecimalsByItsOwnRules)
{
    app::TGlobal_Library library(pgtest::fixtureSettings());
    logIn(library);
    db::Connection clone(library.connectionTemplate());
    clone.connect();

    const auto typesOn = [](db::Connection& c) {
        db::Query q(c);
        q.setSql({u"SELECT CAST(12 AS numeric(2,0)) small, CAST(1500.25 AS numeric(10,2)) scaled"_s});
        q.open();
        return std::pair{q.fieldValue(u"small"_s).metaType(), q.fieldValue(u"scaled"_s).metaType()};
    };
    EXPECT_EQ(typesOn(library.DBXConnection()), std::pair(QMetaType::fromType<qint8>(), QMetaType::fromType<double>()));
    EXPECT_EQ(typesOn(clone), std::pair(QMetaType::fromType<QString>(), QMetaType::fromType<QString>()));
}

// The second connection refuses to connect before the login, and connecting does not happen by
// itself at login time.
TEST_F(GlobalLibrary, SecondConnectionTakesTheLoginParametersAndReadsDecimalsAsDoubles)
{
    app::TGlobal_Library library(pgtest::fixtureSettings());
    db::Connection& threads = library.SQLconectionThreads();
    EXPECT_FALSE(threads.connected());
    // Before the login there is no parameter list to take.
    EXPECT_THROW(threads.connect(), db::DatabaseError);
    EXPECT_FALSE(threads.connected());

    logIn(library, u"3"_s);
    EXPECT_FALSE(threads.connected());
    threads.connect();
    const db::ConnectionParams& login = library.DBXConnection().params();
    // It takes every login parameter in the same order, with kEnableBcdParam appended last and set
    // to "False". The loop below checks each copied value.
    EXPECT_EQ(threads.params().names(), login.names() + QStringList{QString::fromLatin1(db::kEnableBcdParam)});
    for (const QString& name : login.names())
        EXPECT_EQ(threads.params().value(name), login.value(name)) << name.toStdString();
    EXPECT_EQ(threads.params().value(QLatin1String(db::kEnableBcdParam)), u"False"_s);

    db::Query q(threads);
    q.setSql({u"SELECT CAST(1500.25 AS numeric(10,2)) scaled, CAST(123456789 AS numeric(9,0)) wide"_s});
    q.open();
    // With that parameter, even an integral numeric(9,0) comes back as a double: 123456789.0.
    EXPECT_EQ(q.fieldValue(u"scaled"_s), QVariant(1500.25));
    EXPECT_EQ(q.fieldValue(u"wide"_s), QVariant(123456789.0));

    // Its after-connect twin is attached to nothing; run by hand, it is the login connection's set-up.
    const QString session = pgtest::sessionOf(threads);
    // Connecting runs no set-up calls on this session.
    EXPECT_TRUE(pgtest::setUpCallsOf(*connection, session).isEmpty());
    // Called by hand, it records role, NLS parameters and the login's company "3", in that order.
    app::TGlobal_Library::SQLconectionThreadsAfterConnect(threads);
    EXPECT_EQ(pgtest::setUpCallsOf(*connection, session),
              (QStringList{u"SET ROLE PLINSA_USER|-"_s, u"PLINSA.SET_NLS_PARAMETERS|-"_s,
                           u"PLINSA.PKG_PLINSA.SET_EMPRESA|3"_s}));
}

// A "Consulta_" name writes to "LogPDV/Consulta_" plus the day's suffix, and an empty name writes
// to a file with the "Notificacoes_" prefix. Lines containing INICIO or FIM are written without
// the timestamp, and a FIM line is followed by an empty line. Other lines get "dd/MM/yyyy hh:mm:ss
// - ". Lines end in CR LF, and each accented character is written as a single byte.
TEST(GlobalLibraryLog, SaveLogAppendsToTheDailyFileOfItsName)
{
    testenv::ProgramFolder folder;
    const apptest::SettableClock clock = logClock();
    app::TGlobal_Library library(db::DatabaseSettings(), clock);
    struct Entry {
        QString msg;
        QString nome;
    };
    // Order matters: every entry appends to the same files.
    const std::vector<Entry> entries = {
        {u"INICIO DA CONSULTA"_s, u"Consulta_"_s},
        {u"Empresa 1: 3 notas, ação concluída"_s, u"Consulta_"_s},
        {u"FIM DA CONSULTA"_s, u"Consulta_"_s},
        {u"Certificado vencido"_s, QString()},
        // INICIO wins over FIM.
        {u"INICIO/FIM"_s, u"Consulta_"_s},
    };
    for (const Entry& e : entries)
        library.SaveLog(e.msg, e.nome);

    const QMap<QString, QByteArray> expected = {
        {u"LogPDV/Consulta_240307.txt"_s, "INICIO DA CONSULTA\r\n"
                                          "07/03/2024 14:05:09 - Empresa 1: 3 notas, a\xe7\xe3o conclu\xed"
                                          "da\r\n"
                                          "FIM DA CONSULTA\r\n"
                                          "\r\n"
                                          "INICIO/FIM\r\n"},
        {u"LogPDV/Notificacoes_240307.txt"_s, "07/03/2024 14:05:09 - Certificado vencido\r\n"},
    };
    EXPECT_EQ(filesUnder(folder.path()), expected);
}

// Each name tries to leave LogPDV, or reach a subfolder, through a separator, a dot, a drive
// prefix, an absolute path or an embedded NUL. Each must produce no file at all.
TEST(GlobalLibraryLog, SaveLogWritesNothingOutsideItsFolderNorWithoutIt)
{
    const apptest::SettableClock clock = logClock();
    for (const QString& nome :
         {u"../Fora"_s, u"sub/Nome"_s, u"sub\\Nome"_s, u"."_s, u".."_s, u"C:Nome"_s, u"/tmp/Nome"_s, u"Nome\0x"_s}) {
        SCOPED_TRACE(nome.toStdString());
        // A fresh program folder per name, so a file from one name cannot hide behind another.
        testenv::ProgramFolder folder;
        // A subfolder that a name with a separator could reach.
        QDir().mkpath(folder.file(u"LogPDV/sub"_s));
        app::TGlobal_Library library(db::DatabaseSettings(), clock);
        library.SaveLog(u"mensagem"_s, nome);
        // "LogPDV/../Fora240307.txt" would land in the program folder too.
        EXPECT_TRUE(filesUnder(folder.path()).isEmpty());
    }

    // A file where the folder should be: nothing written, nothing thrown.
    testenv::ProgramFolder folder;
    // A file named LogPDV keeps the folder from being created. SaveLog absorbs the failure and
    // leaves that file's single byte as it was.
    testenv::writeBytes(folder.file(u"LogPDV"_s), "x");
    app::TGlobal_Library library(db::DatabaseSettings(), clock);
    EXPECT_NO_THROW(library.SaveLog(u"mensagem"_s, QString()));
    EXPECT_EQ(filesUnder(folder.path()), (QMap<QString, QByteArray>{{u"LogPDV"_s, "x"}}));
}

} // namespace
