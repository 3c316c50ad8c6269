/*
 * Holds the program's login connection and a second connection whose parameters are copied from it
 * when it connects. The constructor creates that second connection empty, attaches the step that
 * copies the login parameters, and leaves it without a session. Conectar builds a fresh login
 * connection from the settings and the operator's values, connects it and selects the company.
 * Only after both steps succeed does it take the place of the previous login connection, so the
 * second connection can only connect after a successful login. SaveLog writes daily text logs
 * under the program folder.
 */
#include "app/U_Global_Library.h"

#include "app/connectionsetup.h"
#include "db/databaseerror.h"
#include "platform/ansitextfile.h"
#include "platform/paths.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace app {

namespace {

// The trailing slash lets the file name be appended directly.
const QString kLogFolder = u"LogPDV/"_s;
const QString kDefaultLogName = u"Notificacoes_"_s;

// A name that stays one file inside the log folder.
bool isPlainFileName(const QString& name)
{
    // Refuses ".", "..", either path separator, ':' and NUL, so a name such as "../x" or "a/b"
    // never leaves the log folder.
    return name != u"."_s && name != u".."_s && !name.contains(u'/') && !name.contains(u'\\') && !name.contains(u':') &&
           !name.contains(QChar(u'\0'));
}

} // namespace

TGlobal_Library::TGlobal_Library(db::DatabaseSettings settings, const Clock& clock)
    : m_settings(std::move(settings))
    , m_clock(clock)
    , m_threadsConnection(std::make_unique<db::Connection>(db::ConnectionParams()))
{
    // The hook captures this; it cannot outlive the object, because the connection it is attached
    // to is owned by it.
    m_threadsConnection->setBeforeConnect(
        [this](db::Connection& connection) { SQLconectionThreadsBeforeConnect(connection); });
    FormCreate();
}

void TGlobal_Library::FormCreate()
{
    m_threadsConnection->disconnect();
}

TGlobal_Library::~TGlobal_Library() = default;

void TGlobal_Library::Conectar(const QString& banco, const QString& empresa, const QString& usuario,
                               const QString& senha)
{
    // The old session ends before the new one is tried.
    if (m_connection)
        m_connection->disconnect();
    db::ConnectionParams params = m_settings.loginParams(banco, usuario, senha);
    params.setValue(QLatin1String(db::kDefaultCompanyParam), empresa);
    params.setAfterConnect(DBXConnectionAfterConnect);

    auto connection = std::make_unique<db::Connection>(std::move(params));
    connection->setTypeMapping(db::TypeMapping::ByPrecisionAndScale);
    connection->connect();
    ConectaEmpresa(*connection);
    // The new connection is stored only once both connect and ConectaEmpresa have returned without
    // throwing.
    m_connection = std::move(connection);
}

db::Connection& TGlobal_Library::DBXConnection()
{
    if (!m_connection)
        throw db::DatabaseError(u"Nenhuma conexão de login"_s);
    return *m_connection;
}

db::ConnectionParams TGlobal_Library::connectionTemplate() const
{
    if (!m_connection)
        throw db::DatabaseError(u"Nenhuma conexão de login"_s);
    // A copy: changes a caller makes to it do not touch the login connection.
    return m_connection->cloneParams();
}

void TGlobal_Library::SetEmpresa(double codigo_empresa)
{
    selectCompany(DBXConnection(), codigo_empresa);
}

void TGlobal_Library::SaveLog(const QString& msg, const QString& Nome)
{
    // An empty name is allowed and picks the default name.
    if (!Nome.isEmpty() && !isPlainFileName(Nome)) {
        qWarning("log name refused: %s", qPrintable(Nome));
        return;
    }
    const QString folder = platform::programFolder() + kLogFolder;
    if (!QDir().mkpath(folder)) {
        qWarning("log folder %s cannot be made", qPrintable(folder));
        return;
    }
    // The same instant stamps both the file name and the line, so a line always lands in the file
    // of its own local day; the file is the folder, the name, six digits yyMMdd and ".txt".
    const QDateTime now = m_clock.now().toLocalTime();
    const QString file = folder + (Nome.isEmpty() ? kDefaultLogName : Nome) + now.toString(u"yyMMdd"_s) + u".txt"_s;
    QString line;
    // INICIO is tested first, so a message holding both words is written as it is, with no closing
    // empty line.
    if (msg.contains(u"INICIO"_s))
        line = msg;
    else if (msg.contains(u"FIM"_s))
        line = msg + u"\r\n"_s; // the empty line that closes a block
    else
        line = now.toString(u"dd/MM/yyyy HH:mm:ss"_s) + u" - "_s + msg;
    platform::appendAnsiLine(file, line);
}

void TGlobal_Library::SQLconectionThreadsBeforeConnect(db::Connection& connection)
{
    // Throws before the login, so connecting the second connection fails until Conectar has
    // succeeded.
    db::ConnectionParams params = connectionTemplate();
    // A parameter list carries no handlers: connecting this one runs no set-up.
    params.setAfterConnect({});
    params.setValue(QLatin1String(db::kEnableBcdParam), u"False"_s);
    // The whole parameter list of the connection being connected is replaced, with none of its
    // previous values kept.
    connection.params() = std::move(params);
}

void TGlobal_Library::SQLconectionThreadsAfterConnect(db::Connection& connection)
{
    DBXConnectionAfterConnect(connection);
}

} // namespace app
