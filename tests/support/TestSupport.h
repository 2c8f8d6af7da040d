#pragma once
// Small helpers shared by the test executables.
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
