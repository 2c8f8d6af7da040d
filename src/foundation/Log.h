#pragma once
// The debug log: one line per entry, "date time;message" CR LF, in code page 936,
// appended to the file named like the executable with the extension ".log" (beside the
// program in a build tree, in the user's state folder when installed).
#include <QString>

// Appends one line. Never fails visibly: a log that cannot be written loses the line.
void WriteLog(const QString &msg);

// printf-style formatting (%s takes UTF-8 text, %d an int, ...), then WriteLog.
void WriteLogFmt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The executable's name with the extension ".log" in its log folder, unless redirected.
QString LogFileName();

// Redirects the log (tests, tools); an empty name restores the default.
void SetLogFileName(const QString &fileName);

// The first line a program writes to its log: its name and version (the application's,
// set by the program's main).
void WriteStartLine(const QString &program);
