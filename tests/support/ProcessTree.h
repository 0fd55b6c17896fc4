#pragma once

#include <QByteArray>
#include <QList>

// One process below another, as /proc shows it.
struct TChildProcess
{
    qint64 Pid = 0;
    QByteArray CommandLine; // NUL-separated arguments; empty when the process has gone meanwhile
    int Depth = 0;          // 0 for a direct child
};

// Every process below `pid`, each before its own children. Where /proc does not tell, none.
QList<TChildProcess> ProcessesBelow(qint64 pid);

// The processes below `pid` whose command line holds `needle`.
QList<qint64> ProcessesBelow(qint64 pid, const QByteArray& needle);
