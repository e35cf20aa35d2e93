/*
 * Formats each log line once, sends it to syslog, then hands it to the installed hook under the
 * same lock that CVSetLogHook takes, so replacing the hook waits for any hook call still running.
 */
#include "CorvaneLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace
{

std::mutex &hookLock()
{
    static std::mutex lock;
    return lock;
}
CVLogHook g_hook = nullptr;
void *g_hookContext = nullptr;

} // namespace

extern "C" void CVSetLogHook(CVLogHook hook, void *context)
{
    std::lock_guard<std::mutex> g(hookLock());
    g_hook = hook;
    g_hookContext = context;
}

void CVLog(const char *format, ...)
{
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("Corvane", LOG_PID, LOG_USER); });

    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);

    syslog(LOG_NOTICE, "%s", line);
    // The lock is held across the hook call, which is what makes that wait work; the lock is not
    // recursive.
    std::lock_guard<std::mutex> g(hookLock());
    if (g_hook)
        g_hook(line, g_hookContext);
}
