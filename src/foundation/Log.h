#pragma once
// The debug log: one line per entry, "date time;message" CR LF, in code page 936,
// appended to the file named like the executable with the extension ".log".
#include <QString>

// Appends one line. Never fails visibly: a log that cannot be written loses the line.
void WriteLog(const QString &msg);

// printf-style formatting (%s takes UTF-8 text, %d an int, ...), then WriteLog.
void WriteLogFmt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The executable's path with its extension replaced by ".log", unless redirected.
QString LogFileName();

// Redirects the log (tests, tools); an empty name restores the default.
void SetLogFileName(const QString &fileName);
