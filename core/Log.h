#pragma once

// The activity log: one time-stamped record per line, appended to the file "log" in the data
// folder. WriteLog writes the file only; WriteLogAndShow also hands the record to the main
// window's log list through the list hook.
#include <QString>

#include <cstdint>
#include <functional>

extern QString g_strDataDir;
extern QString g_strLogFile;

void InitLog();
void WriteLog(QString message);
void WriteLogAndShow(QString message);
QString FormatLogTime(std::int64_t secondsSince1970);

// Called under the log lock with the complete record (time, blank, message, line feed) by
// WriteLogAndShow, after the file write; the window layer installs it. Empty = no list.
void SetLogListHook(std::function<void(const QString& record)> hook);
