/*
 * Lists the descendants of a process by walking Linux /proc. For each thread of a process it reads
 * that thread's children file, records each child with its command line and depth, and recurses
 * into it at once, so a child always precedes its own descendants. The second overload filters
 * that list by a byte substring of the command line.
 */
#include "ProcessTree.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {

QByteArray CommandLineOf(qint64 pid)
{
    QFile command(u"/proc/%1/cmdline"_s.arg(pid));
    // A process that has gone, or a file that cannot be read, yields an empty command line.
    return command.open(QIODevice::ReadOnly) ? command.readAll() : QByteArray();
}

// Children are listed per thread: a process may have forked from any of them.
void CollectBelow(qint64 pid, int depth, QList<TChildProcess>& found)
{
    const QDir tasks(u"/proc/%1/task"_s.arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + u"/children"_s));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : children.readAll().split(' ')) {
            // Empty pieces, such as the one after a trailing space, parse as 0 and are skipped
            // below.
            const qint64 childPid = child.trimmed().toLongLong();
            if (childPid <= 0)
                continue;
            found.append({childPid, CommandLineOf(childPid), depth});
            // Recursion is depth first, so each child's subtree is appended before its next
            // sibling.
            CollectBelow(childPid, depth + 1, found);
        }
    }
}

} // namespace

QList<TChildProcess> ProcessesBelow(qint64 pid)
{
    QList<TChildProcess> found;
    CollectBelow(pid, 0, found);
    return found;
}

QList<qint64> ProcessesBelow(qint64 pid, const QByteArray& needle)
{
    QList<qint64> matching;
    for (const TChildProcess& child : ProcessesBelow(pid))
        if (child.CommandLine.contains(needle))
            matching.append(child.Pid);
    return matching;
}
