#pragma once

// The activity log's messages, in order, without the time stamp before each ("YYYY-MM-DD
// HH:MM:SS "): what a test compares with the lines the client is expected to log.
#include "core/Log.h"

#include <QFile>
#include <QString>
#include <QStringList>

inline QStringList LogMessages() {
    QFile file(g_strLogFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList messages;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        messages << line.mid(20);
    return messages;
}
