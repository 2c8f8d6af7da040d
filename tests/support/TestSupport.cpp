/*
 * Test helpers: hex text to bytes, temporary folders kept until exit, and a port probe.
 */
#include "TestSupport.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace testsupport {

QByteArray hex(const char *text)
{
    QByteArray compact(text);
    compact.replace(' ', "");
    return QByteArray::fromHex(compact);
}

QString tempDir()
{
    // A static list keeps every folder alive until the process ends.
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>());
    return dirs.back()->path();
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace testsupport
