#pragma once

// What a process of the browser engine takes, and ending it. Header-only: the browser module and the
// browser host use it without linking the program's core.

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <QFile>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <psapi.h>
#include <qt_windows.h>
#endif

// The resident memory of process `pid` in bytes; -1 when it cannot be read (gone, or not on this system).
inline qint64 ResidentBytes(qint64 pid)
{
#if defined(Q_OS_LINUX)
    if (pid <= 0)
        return -1;
    // The second field of statm: resident pages.
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readLine(128).split(' ');
    bool ok = false;
    const qint64 pages = fields.size() > 1 ? fields.at(1).trimmed().toLongLong(&ok) : 0;
    return ok ? pages * qint64(::sysconf(_SC_PAGESIZE)) : -1;
#elif defined(Q_OS_WIN)
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return -1;
    PROCESS_MEMORY_COUNTERS counters{};
    const bool read = ::K32GetProcessMemoryInfo(process, &counters, sizeof counters);
    ::CloseHandle(process);
    return read ? qint64(counters.WorkingSetSize) : -1;
#else
    Q_UNUSED(pid);
    return -1;
#endif
}

// Ends process `pid` at once; false when it could not be ended.
inline bool EndProcess(qint64 pid)
{
#if defined(Q_OS_UNIX)
    return pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0;
#elif defined(Q_OS_WIN)
    HANDLE process = pid > 0 ? ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid)) : nullptr;
    if (!process)
        return false;
    const bool ended = ::TerminateProcess(process, 1);
    ::CloseHandle(process);
    return ended;
#else
    Q_UNUSED(pid);
    return false;
#endif
}
