/*
 * Drives the benchmark's side of loopback TCP links. ConnectAll opens the sockets, SendAll writes
 * to one, and Pump reads all of them with a single poll and cuts each stream at the "SendOK"
 * marker. Each TClient keeps its unread bytes and a scan position between Pump calls, so a frame
 * or marker split across reads is still found. The rest builds request frames and desk options and
 * reads process measures: CPU time from getrusage and resident memory from /proc/self/statm.
 */
#include "LoadClients.h"

#include "net/Framing.h"
#include "records/CustBills.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loadbench {

bool ConnectAll(std::vector<TClient> &clients, int count, quint16 port, int receiveBuffer)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
        TClient c;
        c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The receive buffer is set before connect, so the size is in force from the handshake on.
        if (c.fd >= 0 && receiveBuffer > 0)
            ::setsockopt(c.fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        // Any failure closes and removes every client in the vector, including ones that were
        // there before the call.
        if (c.fd < 0 || ::connect(c.fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            if (c.fd >= 0)
                ::close(c.fd);
            CloseAll(clients);
            return false;
        }
        // No Nagle delay, so each small frame leaves at once. The socket is made non-blocking only
        // after the blocking connect has finished.
        const int one = 1;
        ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
        clients.push_back(c);
    }
    return true;
}

void SendKeepAlives(std::vector<TClient> &clients)
{
    for (TClient &c : clients)
        SendAll(c, kKeepAliveFrame.toByteArray());
}

void CloseAll(std::vector<TClient> &clients)
{
    for (TClient &c : clients)
        if (c.fd >= 0)
            ::close(c.fd);
    clients.clear();
}

bool SendAll(TClient &client, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE. Partial sends loop until every byte is out.
        const ssize_t n = ::send(client.fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full socket waits up to 100 ms for room and then retries; any other error or a
            // zero-byte send returns false.
            pollfd p{client.fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

bool Pump(std::vector<TClient> &clients, int timeoutMs, const std::function<void(size_t, const QByteArray &)> &onFrame)
{
    std::vector<pollfd> fds(clients.size());
    for (size_t i = 0; i < clients.size(); ++i)
        fds[i] = {clients[i].fd, POLLIN, 0};
    // A timeout or a poll error returns true with nothing read.
    if (::poll(fds.data(), fds.size(), timeoutMs) <= 0)
        return true;
    // 256 KiB on the stack per call.
    char chunk[256 * 1024];
    bool open = true;
    for (size_t i = 0; i < clients.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        TClient &c = clients[i];
        while (true) {
            const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                c.buffer.append(chunk, n);
                continue;
            }
            // EAGAIN means the socket is drained and still open. End of stream or any other error
            // marks the link closed, but the bytes already read are still cut into frames below.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                open = false;
            break;
        }
        qsizetype start = 0;
        while (true) {
            // The search starts no earlier than scanFrom, so bytes already known to hold no marker
            // are not scanned again.
            const qsizetype at = c.buffer.indexOf("SendOK", std::max(start, c.scanFrom));
            if (at < 0)
                break;
            onFrame(i, c.buffer.mid(start, at - start));
            start = at + 6;
        }
        c.buffer.remove(0, start);
        // The last 5 bytes could be the start of a 6-byte marker whose end has not arrived, so the
        // next call rescans from there. If the buffer ends in "Send", the next call finds the
        // whole "SendOK".
        c.scanFrom = std::max<qsizetype>(0, c.buffer.size() - 5);
    }
    return open;
}

void EnsureApplication()
{
    // QCoreApplication keeps references to argc and argv, so they are static and outlive it. The
    // application is created once and never deleted.
    static int argc = 1;
    static char name[] = "bench_server";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

double BenchSeconds()
{
    // A missing, non-numeric or non-positive value reads as 0 and falls back to 10 s.
    const double s = qEnvironmentVariable("VANTREL_BENCH_SECONDS").toDouble();
    return s > 0 ? s : 10.0;
}

double ThreadCpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    // User plus system time, whole seconds plus microseconds.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ProcessCpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ResidentMegabytes()
{
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    long pages = 0, resident = 0;
    const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    // The second statm field is resident pages; 25600 pages of 4096 bytes give 100 MB. An
    // unreadable file gives 0.
    return read == 2 ? double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

QByteArray RequestFrame(quint32 tag, qint16 code, const QByteArray &body)
{
    return BuildFrame(BuildTradingPayload(tag, code, body), true);
}

namespace {
// One lot of EURUSD for the account.
TCustBillItem oneLot(const QString &custId)
{
    TCustBillItem bill;
    bill.CustId = custId;
    bill.Symbol = QStringLiteral("EURUSD");
    bill.Qty = 1;
    return bill;
}
} // namespace

QByteArray MarketBuyFrame(const QString &custId)
{
    TCustBillItem bill = oneLot(custId);
    bill.stype = QStringLiteral("MO");
    bill.itype = 1;
    bill.State = 1;
    // Tag 0. The field values are the ones the desk takes for a market buy.
    return RequestFrame(0, 5301, bill.Encode());
}

QByteArray CloseFrame(const QString &custId, const QString &billId)
{
    TCustBillItem bill = oneLot(custId);
    bill.stype = QStringLiteral("CT");
    bill.itype = 0;
    bill.RefBillId = billId;
    return RequestFrame(0, 5304, bill.Encode());
}

TServerOptions ServerOptions(const QString &dir, int feedSeed)
{
    TServerOptions options;
    options.stateFile = dir + QStringLiteral("/state.sqlite");
    options.seedFile = dir + QStringLiteral("/seed.ini");
    // The state and seed files both lie under dir.
    options.tradePort = options.quotePort = options.historyPort = options.newsPort = 0;
    options.feedSeed = feedSeed;
    return options;
}

} // namespace loadbench
