/*
 * Implements the framed TCP connection: copying the settings, choosing the Qt proxy, mapping
 * socket error codes, and TIPClientBase with its quote subclass. Connect snapshots the settings
 * and starts a direct, Qt-proxied or SOCKS4 connect. It then waits on m_connectWait until
 * LinkEstablished or ReportError signals it, or the wait runs out. Received bytes pass through the
 * frame splitter and optional inflation into m_pending, each tagged with the attempt's m_linkId,
 * and a queued DeliverPending hands them on. The shared m_alive flag lets code that waits or calls
 * handlers notice destruction and return.
 */
#include "IPServer.h"

#include "net/ConnectionSettings.h"

#include "foundation/Codec.h"
#include "foundation/Log.h"
#include "net/PayloadCompression.h"
#include "net/Socks4.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <exception>

void TConnectionSettings::ApplyTo(TIPClientBase &connection) const
{
    connection.RemoteHost = Host;
    connection.RemotePort = Port;
    connection.FirewallType = ProxyType;
    connection.FirewallHost = ProxyHost;
    connection.FirewallPort = ProxyPort;
    connection.FirewallUser = ProxyUser;
    connection.FirewallPassword = ProxyPassword;
}

QNetworkProxy QtProxyFor(int proxyType, const QString &host, int port, const QString &user, const QString &password)
{
    using F = TIPClientBase::TFirewallType;
    // SOCKS4 (2), none and unknown types all give NoProxy; SOCKS4 is carried out by ConnectSocks4
    // over a direct socket.
    if (proxyType != F::fwTunnel && proxyType != F::fwSocks5)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(proxyType == F::fwTunnel ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy, host,
                         quint16(port), user, password);
}

// Refused, closed, not-found and time-out errors fold their proxy variants into the same code; any
// error not listed gives NetError::Unknown.
int SocketErrorCode(QAbstractSocket::SocketError error)
{
    using E = QAbstractSocket::SocketError;
    switch (error) {
    case E::ConnectionRefusedError:
    case E::ProxyConnectionRefusedError:
        return NetError::Refused;
    case E::RemoteHostClosedError:
    case E::ProxyConnectionClosedError:
        return NetError::ConnectionReset;
    case E::HostNotFoundError:
    case E::ProxyNotFoundError:
        return NetError::HostNotFound;
    case E::SocketTimeoutError:
    case E::ProxyConnectionTimeoutError:
        return NetError::TimedOut;
    case E::NetworkError:
        return 10051; // network unreachable
    case E::SocketAccessError:
        return 10013;
    case E::SocketResourceError:
        return 10055;
    case E::AddressInUseError:
        return 10048;
    case E::SocketAddressNotAvailableError:
        return 10049;
    case E::UnsupportedSocketOperationError:
        return 10045;
    case E::ProxyAuthenticationRequiredError:
        return NetError::ProxyAuthFailed;
    case E::ProxyProtocolError:
        return NetError::ProxyProtocol;
    default:
        return NetError::Unknown;
    }
}

TIPClientBase::TIPClientBase(QObject *owner)
    : QObject(owner)
    , m_socket(new QTcpSocket(this))
    , m_alive(std::make_shared<bool>(true))
{
    // The timer is only configured here; Connect starts it after a successful connect with
    // AutoReconnect set.
    m_keepAlive.setInterval(KeepAliveIntervalMs);
    connect(&m_keepAlive, &QTimer::timeout, this, &TIPClientBase::OnKeepAliveTick);
    connect(m_socket, &QTcpSocket::connected, this, &TIPClientBase::OnSocketConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &TIPClientBase::OnSocketReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &TIPClientBase::OnSocketDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TIPClientBase::OnSocketError);
}

// Clearing m_alive first tells any Connect, DeliverPending or OnKeepAliveTick still on the stack
// (each holds its own copy of the pointer) to return without touching members. The socket's
// signals are cut before abort, so its disconnect reaches no handler of this object.
TIPClientBase::~TIPClientBase()
{
    *m_alive = false;
    m_keepAlive.stop();
    CancelLookup();
    m_socket->disconnect(this);
    m_socket->abort();
}

bool TIPClientBase::IsConnected() const
{
    // The socket reads as connected as soon as a SOCKS4 proxy accepts TCP; m_linkUp stays false
    // until the proxy grants the request.
    return m_linkUp && m_socket->state() == QAbstractSocket::ConnectedState;
}

void TIPClientBase::SetActive(bool value)
{
    if (value) {
        Connect();
        return;
    }
    // An explicit close always ends the keep-alive/reconnect cycle, also when the link
    // was already lost: otherwise the next tick would re-open what the owner closed.
    m_keepAlive.stop();
    m_connected = false;
    if (m_connecting) {
        // A handler closes the link whose connect is still waiting: end that wait as a
        // failure without a time-out line.
        m_error = true;
        CancelLookup();
        m_connectWait.Signal();
    }
    // With a socket still open, m_linkUp is cleared at once so IsConnected turns false. The
    // disconnected signal that follows queues a disconnect event only if the link was announced.
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    m_linkUp = false;
    m_socket->disconnectFromHost();
}

void TIPClientBase::Connect()
{
    // A connect already in progress (this is a nested call from a handler) is left to finish.
    if (IsConnected() || m_connecting)
        return;
    // Held across the wait, since a handler run during it may destroy this object.
    const std::shared_ptr<bool> alive = m_alive;
    m_connecting = true;
    m_connectWait.Reset();
    m_error = false;
    m_splitter.Clear();
    CancelLookup();
    m_linkUp = m_socks4Pending = false;
    m_socket->abort(); // drops any half-open state of the previous link
    // A new attempt id lets the lookup callback ignore results of an earlier attempt, and lets
    // DeliverPending hold back only this attempt's events while it connects.
    ++m_linkId;
    // Later changes to RemoteHost, the Firewall fields and the rest take effect only at the next
    // Connect.
    m_link = {RemoteHost, RemotePort, FirewallType, FirewallHost, FirewallPort, FirewallUser, FirewallPassword};

    StartConnect();
    // There is no wait when StartConnect failed at once or the link is already up. The wait is 5 s
    // unless Timeout is smaller: Timeout 60 gives min(5000, 60000) = 5000 ms, Timeout 2 gives 2000
    // ms, and Timeout 0 gives 5000 ms.
    if (!m_error && !m_linkUp)
        m_connectWait.Wait(Timeout > 0 ? qMin(ConnectWaitMs, Timeout * 1000) : ConnectWaitMs);
    if (!*alive)
        return;
    m_connecting = false;

    // m_announced makes a later loss of this link queue one disconnect event. OnConnected runs
    // before delivery is scheduled, so payloads that arrived during the wait reach the handler
    // after it.
    if (IsConnected()) {
        m_connected = true;
        m_announced = true;
        if (AutoReconnect)
            m_keepAlive.start();
        if (OnConnected)
            OnConnected(this, m_link.host, m_link.port);
        if (!*alive)
            return;
    } else {
        if (!m_error)
            ReportError(NetError::TimedOut, QStringLiteral("Connection timed out"));
        CancelLookup();
        // A late success must not bring up a link nobody is waiting for.
        m_socket->abort();
        m_linkUp = m_socks4Pending = false;
    }
    // With m_connecting cleared, the events held back for this attempt may go, on success or
    // failure.
    ScheduleDelivery();
}

void TIPClientBase::CancelLookup()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
}

void TIPClientBase::StartConnect()
{
    const auto port = quint16(m_link.port);
    // A proxy type with no proxy host fails at once, which also skips Connect's wait.
    if (m_link.firewallType != fwNone && m_link.firewallHost.isEmpty()) {
        ReportError(NetError::HostNotFound, QStringLiteral("Proxy host is not set"));
        return;
    }
    if (m_link.firewallType == fwSocks4) {
        // The request carries an IPv4 address: resolve names here first.
        m_socket->setProxy(QNetworkProxy::NoProxy);
        QHostAddress address;
        // An IPv4 literal needs no lookup. A name is resolved asynchronously and the first IPv4
        // address of the answer is used, so a name with no IPv4 address fails with HostNotFound.
        if (address.setAddress(m_link.host) && address.protocol() == QAbstractSocket::IPv4Protocol) {
            ConnectSocks4(address.toIPv4Address());
            return;
        }
        const quint64 linkId = m_linkId;
        m_lookupId = QHostInfo::lookupHost(m_link.host, this, [this, linkId](const QHostInfo &info) {
            // Compares against the attempt captured when the lookup started, so a lookup from a
            // superseded Connect does nothing.
            if (linkId != m_linkId)
                return;
            m_lookupId = -1;
            for (const QHostAddress &a : info.addresses()) {
                if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                    ConnectSocks4(a.toIPv4Address());
                    return;
                }
            }
            ReportError(NetError::HostNotFound, QStringLiteral("Host not found (no IPv4 address): ") + m_link.host);
        });
        return;
    }

    // For no proxy, an HTTP tunnel or SOCKS5, the socket connects to the server by name, with Qt
    // doing the resolution and the proxy handshake.
    m_socket->setProxy(QtProxyFor(m_link.firewallType, m_link.firewallHost, m_link.firewallPort, m_link.firewallUser,
                                  m_link.firewallPassword));
    m_socket->connectToHost(m_link.host, port);
}

void TIPClientBase::ConnectSocks4(quint32 targetIpv4)
{
    // While this is set, the connected and readyRead signals are handled as the SOCKS4 handshake
    // rather than the link: the request is written in OnSocketConnected, then the reply is parsed.
    m_socks4Pending = true;
    m_socks4Reply.clear();
    // Sent as soon as the proxy accepts the TCP connection.
    m_socks4Request = BuildSocks4Request(targetIpv4, quint16(m_link.port), Codec::ToCP936(m_link.firewallUser));
    m_socket->connectToHost(m_link.firewallHost, quint16(m_link.firewallPort));
}

void TIPClientBase::OnSocketConnected()
{
    if (!m_socks4Pending) {
        LinkEstablished();
        return;
    }
    m_socket->write(m_socks4Request);
}

void TIPClientBase::LinkEstablished()
{
    m_linkUp = true;
    m_connectWait.Signal();
}

void TIPClientBase::OnSocketReadyRead()
{
    const QByteArray bytes = m_socket->readAll();
    if (!m_socks4Pending) {
        ReceiveBytes(bytes);
        return;
    }
    m_socks4Reply.append(bytes);
    quint8 status = 0;
    // The reply is gathered over as many reads as it takes. A rejection logs the status as two hex
    // digits (status 7 shows as 07) and aborts the socket.
    switch (ParseSocks4Reply(m_socks4Reply, &status)) {
    case TSocks4Reply::Incomplete:
        return;
    case TSocks4Reply::Rejected:
        m_socks4Pending = false;
        ReportError(NetError::Socks4Rejected,
                    QStringLiteral("SOCKS4 request rejected (status %1)").arg(status, 2, 16, QLatin1Char('0')));
        m_socket->abort();
        return;
    case TSocks4Reply::Granted: {
        m_socks4Pending = false;
        // Anything after the reply already belongs to the tunnelled stream.
        const QByteArray rest = m_socks4Reply.mid(kSocks4ReplyBytes);
        m_socks4Reply.clear();
        LinkEstablished();
        if (!rest.isEmpty())
            ReceiveBytes(rest);
        return;
    }
    }
}

void TIPClientBase::ReceiveBytes(QByteArrayView bytes)
{
    m_splitter.Append(bytes);
    QByteArrayView frame;
    while (m_splitter.Next(frame)) {
        // Without compression, every frame (a keep-alive CR included) is queued as it came. The
        // view is copied because the splitter's next Append invalidates it.
        if (!Compress) {
            m_pending.push_back({m_linkId, false, frame.toByteArray()});
            continue;
        }
        if (IsKeepAlivePayload(frame))
            continue; // a peer's keep-alive carries nothing to deliver
        QByteArray payload;
        QString why;
        if (DecompressPayload(frame, payload, &why))
            m_pending.push_back({m_linkId, false, std::move(payload)});
        else
            WriteLog(QStringLiteral("Frame of %1 bytes from %2:%3 dropped: %4").arg(frame.size()).arg(m_link.host).arg(m_link.port).arg(why));
    }
    if (m_splitter.TakeOverflow())
        WriteLog(QStringLiteral("Frame from %1:%2 dropped: no marker within %3 bytes").arg(m_link.host).arg(m_link.port).arg(kMaxFrameBytes));
    ScheduleDelivery();
}

void TIPClientBase::OnSocketDisconnected()
{
    const bool wasUp = m_linkUp;
    m_linkUp = m_socks4Pending = false;
    // The link came up but was lost before Connect resumed, so the wait ends as a failure with
    // this code rather than as a time-out.
    if (m_connecting && wasUp && !m_error)
        ReportError(NetError::ConnectionReset, QStringLiteral("Connection closed by the server while connecting"));
    // Only a link raised through OnConnected gets a disconnect event, and only one, since
    // m_announced is then cleared; a failed connect raises no OnDisconnected.
    if (!m_announced)
        return;
    m_announced = false;
    m_pending.push_back({m_linkId, true, {}});
    ScheduleDelivery();
}

void TIPClientBase::OnSocketError(QAbstractSocket::SocketError error)
{
    // A peer closing an established link is an ordinary disconnect, not an error.
    if (error == QAbstractSocket::RemoteHostClosedError && m_linkUp)
        return;
    // Before the link is up (during the connect or the SOCKS4 handshake), a peer close is an error
    // that ends the connect wait.
    ReportError(SocketErrorCode(error), m_socket->errorString());
}

void TIPClientBase::ReportError(int code, const QString &description)
{
    // Connect reads this flag to tell a failure from a time-out and to skip the time-out line.
    m_error = true;
    if (code != NetError::NotConnected)
        WriteLog(QStringLiteral("!!Error: ") + QString::number(code) + description);
    m_connectWait.Signal();
}

// Delivery runs from the event loop rather than inside readyRead: Qt does not re-emit
// readyRead while its handler runs, so a handler that waits for more data on this link
// (a nested request) would otherwise never see it.
void TIPClientBase::ScheduleDelivery()
{
    if (m_deliveryScheduled || m_pending.empty())
        return;
    m_deliveryScheduled = true;
    QMetaObject::invokeMethod(this, &TIPClientBase::DeliverPending, Qt::QueuedConnection);
}

void TIPClientBase::DeliverPending()
{
    // Cleared first so that a call scheduled by a handler, or by Connect after an early return
    // below, is not suppressed.
    m_deliveryScheduled = false;
    const std::shared_ptr<bool> alive = m_alive;
    while (!m_pending.empty()) {
        // Payloads of a link not yet announced wait for OnConnected (the connect finishing).
        if (m_pending.front().link == m_linkId && m_connecting)
            return;
        // The event is taken off the queue before its handler runs. A handler that runs a nested
        // wait can let another DeliverPending run, which must not see this event again.
        TPendingEvent event = std::move(m_pending.front());
        m_pending.pop_front();
        if (event.disconnect) {
            DoClientDisconnected();
        } else {
            DoClientRevData(event.payload);
        }
        // A handler may have destroyed this object; the remaining events are then left
        // undelivered.
        if (!*alive)
            return;
    }
}

void TIPClientBase::DoClientDisconnected()
{
    if (OnDisconnected)
        OnDisconnected(this, m_link.host, m_link.port);
}

void TIPClientBase::DoClientRevData(QByteArrayView data)
{
    if (OnRecvData)
        OnRecvData(this, m_link.host, m_link.port, data);
}

bool TIPClientBase::SendFrame(QByteArrayView frame)
{
    if (!IsConnected()) {
        // While a connect waits, a send from some handler must not end that wait.
        if (!m_connecting)
            ReportError(NetError::NotConnected, QStringLiteral("Socket is not connected"));
        return false;
    }
    // A short write, or -1 from the socket, counts as a failure and is reported with the socket's
    // last error mapped to a code.
    if (m_socket->write(frame.data(), frame.size()) != frame.size()) {
        ReportError(SocketErrorCode(m_socket->error()), m_socket->errorString());
        return false;
    }
    return true;
}

void TIPClientBase::SendData(QByteArrayView data)
{
    if (!SendFrame(BuildFrame(data, Compress)))
        WriteLog(QStringLiteral("Send Data failed"));
}

void TIPClientBase::SendKeepAlive()
{
    SendFrame(kKeepAliveFrame); // errors are ignored: the next tick reconnects if needed
}

void TIPClientBase::OnKeepAliveTick()
{
    m_keepAlive.stop(); // a reconnect waits with the event loop running: no re-entry
    const std::shared_ptr<bool> alive = m_alive;
    // Runs only while the object is marked connected: a lost link is re-opened, and a live one
    // gets a keep-alive frame.
    if (AutoReconnect && m_connected) {
        if (!IsConnected())
            Connect();
        else
            SendKeepAlive();
    }
    // Not restarted when a handler destroyed the object or closed it with SetActive(false), which
    // clears m_connected. A successful reconnect has already started it, and start simply restarts
    // it.
    if (*alive && AutoReconnect && m_connected)
        m_keepAlive.start();
}

void TIPClientX::DoClientRevData(QByteArrayView data)
{
    TQuotePacket packet;
    // The body is a view into data and, like it, valid only during the handler call. A payload of
    // 4 bytes or fewer is dropped.
    if (!SplitQuotePayload(data, packet)) {
        WriteLog(QStringLiteral("Quote packet of %1 bytes from %2:%3 dropped: shorter than its %4-byte header")
                     .arg(data.size()).arg(LinkHost()).arg(LinkPort()).arg(kQuoteHeaderBytes));
        return;
    }
    if (!OnRecvDataX)
        return;
    // Errors thrown by the handler are caught here so they do not leave DeliverPending, which then
    // goes on with the next queued event.
    try {
        OnRecvDataX(this, LinkHost(), LinkPort(), packet.code, packet.body);
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("TIPClientX.DoClientRevData Failed ") + QString::fromUtf8(e.what()));
    } catch (...) {
        WriteLog(QStringLiteral("TIPClientX.DoClientRevData Failed unknown error"));
    }
}
