// The trading port's handling of a whole session: a sequence of requests, each framed and
// compressed as a client sends it, goes through the real framed session, trading service,
// send gate, dealing desk and a state store in memory, over a connected socket pair. The
// session is logged in first (so every command reaches the desk) unless the input asks
// to stay logged out; answers are read and dropped.
//
// Input: one flag byte (bit 0: stay logged out; bit 1: fail the commits of this input),
// then entries of [command byte][length: 2 bytes, little-endian][body]: the command byte
// picks a request code of the protocol, the body is the request's body.
#include "FuzzDesk.h"
#include "Listener.h"
#include "SendGate.h"
#include "TradingService.h"

#include "foundation/PasswordDigest.h"
#include "net/Framing.h"
#include "net/PayloadCompression.h"
#include "net/TradingProtocol.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const qint16 kCodes[] = {-1, 20, 301, 303, 306, 307, 323, 2001, 2012, 2041, 2501, 5203, 5205, 5301, 5304,
                         6001, 6003, 6021, 6022, 6501, 7777};

// The fuzz desk (FuzzDesk.h) with its trading service, made afresh when the account has
// piled up bills.
struct TFuzzDesk
{
    QTemporaryDir dir;
    TStateStore store;
    TDealingDesk desk;
    TSendGate gate{[this] { return store.CommitBatch(); }};
    TListener listener{QStringLiteral("trading")};
    std::unique_ptr<TTradingService> trading;

    TFuzzDesk()
    {
        fuzzdesk::Load(dir, store, desk);
        TTradingService::TLimits limits;
        limits.failedLoginDelayMs = 0; // no timers left behind between inputs
        trading = std::make_unique<TTradingService>(desk, limits);
        trading->JoinGroupCommit(store, gate);
        trading->Attach(listener);
    }
    ~TFuzzDesk()
    {
        trading.reset();
        store.SetBatching(false);
    }
};

QByteArray frame(quint32 tag, qint16 code, QByteArrayView body)
{
    return BuildFrame(BuildTradingPayload(tag, code, body), true, TCompression::Fast);
}

void settle(int turns)
{
    for (int i = 0; i < turns; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_server_sessions";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // Kept to the end of the process (Qt's SQL registry goes first at exit).
    static TFuzzDesk *desk = nullptr;
    if (size == 0)
        return 0;
    if (!desk || desk->desk.FindAccount(QStringLiteral("FZ1"))->open.Count() > 50) {
        delete desk;
        desk = new TFuzzDesk;
    }
    TFuzzDesk &f = *desk;

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    auto *serverSide = new QTcpSocket;
    if (!serverSide->setSocketDescriptor(fds[0])) {
        delete serverSide;
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    emit f.listener.Accepted(serverSide);

    const uint8_t flags = data[0];
    QByteArray input;
    if (!(flags & 1)) {
        TCustomerItem login;
        login.CustId = QStringLiteral("FZ1");
        login.password = PasswordDigest(QStringLiteral("fuzz"));
        input += frame(1, trade::Login, login.Encode());
    }
    if (flags & 2)
        f.store.FailNextCommits(1);
    quint32 tag = 2;
    for (size_t at = 1; at + 3 <= size;) {
        const qint16 code = kCodes[data[at] % (sizeof kCodes / sizeof kCodes[0])];
        const size_t length = std::min<size_t>(size_t(data[at + 1]) | size_t(data[at + 2]) << 8, size - at - 3);
        const QByteArrayView body(reinterpret_cast<const char *>(data + at + 3), qsizetype(length));
        // One-way orders carry no tag; everything else is a request with its own.
        input += frame(code == trade::OpenOrder || code == trade::CloseOrder ? 0 : tag++, code, body);
        at += 3 + length;
    }
    // The client's side writes it all at once, reads whatever comes back, then leaves.
    for (qsizetype sent = 0; sent < input.size();) {
        const ssize_t n = ::send(fds[1], input.constData() + sent, size_t(input.size() - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        settle(2);
        char sink[65536];
        while (::recv(fds[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        if (n <= 0 && sent < input.size() && !f.trading->SessionCount())
            break;
    }
    for (int turn = 0; turn < 64; ++turn) {
        settle(1);
        char sink[65536];
        while (::recv(fds[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }
    ::close(fds[1]);
    settle(8);
    f.store.FailNextCommits(0);
    return 0;
}
