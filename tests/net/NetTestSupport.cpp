#include "NetTestSupport.h"

#include "foundation/Log.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

TTestPeer::TTestPeer(quint16 port)
{
    m_server.listen(QHostAddress::LocalHost, port);
    m_port = m_server.serverPort();
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // The buffer is shared between the vector entry and the readyRead lambda, so it stays
            // valid when the vector reallocates.
            auto data = std::make_shared<QByteArray>();
            // The socket is the context of the connection, so the lambda is disconnected when the
            // socket is destroyed.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, data] { data->append(socket->readAll()); });
            m_clients.push_back({socket, data});
        }
    });
}

TTestPeer::~TTestPeer()
{
    stop();
}

QByteArray TTestPeer::received() const
{
    return m_clients.empty() ? QByteArray() : *m_clients.back().data;
}

void TTestPeer::send(const QByteArray &bytes)
{
    // ASSERT_TRUE in a void function fails the test and returns only from send.
    ASSERT_TRUE(!m_clients.empty() && m_clients.back().socket);
    m_clients.back().socket->write(bytes);
    m_clients.back().socket->flush();
}

void TTestPeer::closeClient()
{
    if (!m_clients.empty() && m_clients.back().socket)
        m_clients.back().socket->close();
}

void TTestPeer::stop()
{
    m_server.close();
    // Entries stay in the list after stopping, so accepted() still counts them. A null socket
    // marks an entry as done, so a second stop, as from the destructor, skips it.
    for (auto &c : m_clients) {
        if (!c.socket)
            continue;
        c.socket->abort();
        c.socket->deleteLater();
        c.socket = nullptr;
    }
}

bool TTestPeer::waitAccepted(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return accepted() >= count; }, timeoutMs);
}

bool TTestPeer::waitReceived(qsizetype bytes, int timeoutMs)
{
    return QTest::qWaitFor([&] { return received().size() >= bytes; }, timeoutMs);
}

TSilentListener::TSilentListener()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address has port 0, so the kernel picks the port and getsockname reads it back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_fd, 0) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        ADD_FAILURE() << "cannot set up the silent listener";
        return;
    }
    m_port = ntohs(addr.sin_port);
    // Backlog 0 still admits one connection: fill the queue before the real attempt.
    for (int i = 0; i < 3; ++i) {
        m_fillers.push_back(std::make_unique<QTcpSocket>());
        m_fillers.back()->connectToHost(QHostAddress::LocalHost, m_port);
    }
    // Gives the filler connects time to take up the queue before a test's real connect.
    QTest::qWait(300);
}

TSilentListener::~TSilentListener()
{
    // The fillers are closed before the listening socket.
    m_fillers.clear();
    if (m_fd >= 0)
        ::close(m_fd);
}

TLogCapture::TLogCapture()
    : m_file(testsupport::tempDir() + QStringLiteral("/net.log"))
{
    SetLogFileName(m_file);
}

TLogCapture::~TLogCapture()
{
    SetLogFileName(QString());
}

QStringList TLogCapture::messages() const
{
    QFile f(m_file);
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // Lines without ';' are skipped, including the empty piece after the final newline.
        const qsizetype semi = line.indexOf(';');
        if (semi >= 0)
            out << QString::fromUtf8(line.mid(semi + 1)).trimmed();
    }
    return out;
}

int TLogCapture::count(const QString &needle) const
{
    int n = 0;
    for (const QString &m : messages())
        n += m.contains(needle) ? 1 : 0;
    return n;
}

} // namespace nettest
