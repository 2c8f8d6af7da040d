#pragma once
// Small helpers shared by the test executables. Qt test executables get their main()
// from TestMain.cpp, which creates the one QCoreApplication: tests never create their own.
#include <QByteArray>
#include <QString>

namespace testsupport {

// Bytes from a hexadecimal text; blanks are ignored ("05 00 00 00").
QByteArray hex(const char *text);

// A fresh temporary directory path that lives until the process ends.
QString tempDir();

// A loopback TCP port that was free a moment ago.
quint16 freePort();

} // namespace testsupport

#include <ostream>
// Readable failure messages for Qt strings in GoogleTest.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << "hex(" << b.toHex(' ').toStdString() << ')'; }
