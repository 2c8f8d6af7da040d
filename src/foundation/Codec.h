#pragma once
// The one place where text crosses between Unicode (inside the program) and code
// page 936 (the wire, language files, user.cfg and the debug log).
#include <QByteArray>
#include <QString>

namespace Codec {

// Unicode -> code page 936. Characters that have no code page 936 form become '?'.
QByteArray ToCP936(const QString &text);

// Code page 936 -> Unicode. Invalid byte sequences become U+FFFD; never fails.
QString FromCP936(const QByteArray &bytes);
QString FromCP936(const char *data, qsizetype len);

// True when every byte decodes cleanly (no replacement was needed).
bool IsValidCP936(const QByteArray &bytes);

} // namespace Codec
