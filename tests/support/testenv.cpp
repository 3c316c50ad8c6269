/*
 * Test helpers: locating the shared folder, reading, writing and gzipping bytes, cutting text
 * between markers, and three guards that change process or thread state while they live.
 * ProgramFolder points the program-folder environment variable at a fresh temporary folder.
 * FileSizeLimit lowers the soft file-size limit with SIGXFSZ ignored. WithoutPermissionOverride
 * removes the permission-override capabilities from this thread's effective set. Each guard saves
 * the previous state in its constructor and puts it back in its destructor, so the guard must
 * outlive everything that relies on the change.
 */
#include "support/testenv.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <stdexcept>

namespace testenv {

QString sharedDir()
{
    // cleanPath drops a trailing or doubled slash, so sharedPath can always join with a single
    // '/'.
    return QDir::cleanPath(QStringLiteral(TAVORIM_SHARED_DIR));
}

QString sharedPath(const QString& relative)
{
    return sharedDir() + u'/' + relative;
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    // Missing parent folders are created first; if that fails, the open below fails and throws.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure, so a write cut off by a FileSizeLimit also throws here.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray gzip(const QByteArray& data)
{
    z_stream s{};
    // A windowBits of 16 + MAX_WBITS makes zlib write a gzip header and trailer instead of the
    // zlib wrapper.
    if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: deflateInit2 failed");
    // deflateBound sizes the buffer for the whole output of this stream, so one deflate call with
    // Z_FINISH is enough and must end in Z_STREAM_END.
    QByteArray out(qsizetype(deflateBound(&s, uLong(data.size()))), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    const int status = deflate(&s, Z_FINISH);
    // Trimmed to the bytes actually produced before the status is checked.
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    if (status != Z_STREAM_END)
        throw std::runtime_error("gzip: deflate failed");
    return out;
}

ProgramFolder::ProgramFolder()
    : m_previous(qgetenv(platform::kProgramFolderVariable))
    , m_hadPrevious(qEnvironmentVariableIsSet(platform::kProgramFolderVariable))
{
    // m_dir is built before this body runs, so its path exists here, and the old value was read in
    // the initialisers before it is overwritten.
    qputenv(platform::kProgramFolderVariable, QFile::encodeName(m_dir.path()));
}

ProgramFolder::~ProgramFolder()
{
    // Set-but-empty differs from unset: an empty previous value is put back as empty rather than
    // removed.
    if (m_hadPrevious)
        qputenv(platform::kProgramFolderVariable, m_previous);
    else
        qunsetenv(platform::kProgramFolderVariable);
}

QString ProgramFolder::path() const
{
    return m_dir.path() + u'/';
}

QString between(const QString& text, const QString& open, const QString& close)
{
    const qsizetype from = text.indexOf(open);
    if (from < 0)
        return {};
    // The search for close starts after open, e.g. between("x[1]y", "[", "]") gives from 1, to 3,
    // and mid(2, 1) returns "1".
    const qsizetype to = text.indexOf(close, from + open.size());
    return to < 0 ? QString() : text.mid(from + open.size(), to - from - open.size());
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("getrlimit failed");
    // Ignored first: a write of another thread past the new limit must not end the process in between.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    m_previousLimit = limit.rlim_cur;
    // Only the soft limit changes and the hard limit stays; a value above the hard limit makes
    // setrlimit fail, and the handler is restored before throwing.
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::signal(SIGXFSZ, m_previousHandler);
        throw std::runtime_error("setrlimit failed");
    }
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    // Read again so the current hard limit is passed back unchanged.
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = m_previousLimit;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_previousHandler);
}

namespace {

// This thread's capability sets (the first of the two 32-bit halves holds every capability used here).
struct Capabilities {
    // Version 3 uses two 32-bit data words, and pid 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
};

Capabilities currentCapabilities()
{
    Capabilities caps;
    if (syscall(SYS_capget, &caps.header, caps.data) != 0)
        throw std::runtime_error("capget failed");
    return caps;
}

void setCapabilities(Capabilities& caps)
{
    if (syscall(SYS_capset, &caps.header, caps.data) != 0)
        throw std::runtime_error("capset failed");
}

} // namespace

WithoutPermissionOverride::WithoutPermissionOverride()
{
    Capabilities caps = currentCapabilities();
    m_previousEffective = caps.data[0].effective;
    // Both capabilities are below 32, so they sit in data[0]; the permitted set is untouched,
    // which lets the destructor raise them again.
    caps.data[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
    setCapabilities(caps);
}

WithoutPermissionOverride::~WithoutPermissionOverride()
{
    // Errors are swallowed because a destructor must not throw.
    try {
        Capabilities caps = currentCapabilities();
        caps.data[0].effective = m_previousEffective;
        setCapabilities(caps);
    } catch (...) {
    }
}

} // namespace testenv
