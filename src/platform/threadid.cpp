/*
 * Reads the calling thread's kernel id through the Linux gettid system call.
 */
#include "platform/threadid.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

qint64 currentThreadNumericId()
{
    return static_cast<qint64>(::syscall(SYS_gettid));
}

} // namespace platform
