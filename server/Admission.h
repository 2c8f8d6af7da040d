#pragma once
// Admission of new connections, shared by every port of the desk. A connection is kept
// only while the address it comes from has fewer than the allowed connections open on
// that port, its port is below its own share (ports given one) and the desk as a whole
// stays below its descriptor budget (the open-file limit minus a reserve for the state
// file, the log and the listeners). The trading port has no share of its own: whatever
// the other ports hold, the rest of the budget stays for it. When the budget is used up
// the listeners stop accepting (the kernel queues the next connections) until a
// connection closes, so a full process never spins on failing accepts.
#include <QHash>
#include <QHostAddress>
#include <QObject>

class QTcpSocket;

class TAdmission : public QObject
{
    Q_OBJECT
public:
    // Descriptors kept free for everything that is not a client connection.
    static constexpr int kReservedDescriptors = 64;

    TAdmission(int maxPerAddress, int maxTotal, QObject *parent = nullptr);

    // The budget of the process: its open-file limit less the reserve.
    static int DescriptorBudget();
    // The share of the budget a port other than trading gets by default: a quarter, so
    // the three of them leave at least a quarter for trading.
    static int DefaultPortShare(int maxTotal) { return qMax(1, maxTotal / 4); }

    // Connections the port (by kind) may hold at most; ports without a share are only
    // held to the budget.
    void SetPortShare(const QString &kind, int maxConnections);

    // Decides on a newly accepted socket: true keeps it (counted until it is destroyed),
    // false means the caller closes it. kind names the port.
    bool Admit(QTcpSocket *socket, const QString &kind);
    bool Full() const { return m_total >= m_maxTotal; }
    int Open() const { return m_total; }
    int OpenOn(const QString &kind) const { return m_perPort.value(kind); }
    int MaxPerAddress() const { return m_maxPerAddress; }
    int MaxTotal() const { return m_maxTotal; }

signals:
    // Emitted when a connection closes while the budget was used up.
    void RoomAgain();

private:
    void release(const QString &addressKey, const QString &kind);

    int m_maxPerAddress;
    int m_maxTotal;
    int m_total = 0;
    QHash<QString, int> m_portShare;
    QHash<QString, int> m_perPort;
    QHash<QString, int> m_perAddress; // "kind address"
};
