#pragma once
// Admission of new connections, shared by every port of the desk. A connection is kept
// only while the address it comes from has fewer than the allowed connections open and
// the desk as a whole stays below its descriptor budget (the open-file limit minus a
// reserve for the state file, the log and the listeners). When the budget is used up the
// listeners stop accepting (the kernel queues the next connections) until a connection
// closes, so a full process never spins on failing accepts.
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

    // Decides on a newly accepted socket: true keeps it (counted until it is destroyed),
    // false means the caller closes it. kind names the port in the log line.
    bool Admit(QTcpSocket *socket, const QString &kind);
    bool Full() const { return m_total >= m_maxTotal; }
    int Open() const { return m_total; }
    int MaxPerAddress() const { return m_maxPerAddress; }
    int MaxTotal() const { return m_maxTotal; }

signals:
    // Emitted when a connection closes while the budget was used up.
    void RoomAgain();

private:
    void release(const QHostAddress &address);

    int m_maxPerAddress;
    int m_maxTotal;
    int m_total = 0;
    QHash<QHostAddress, int> m_perAddress;
    QHash<QHostAddress, qint64> m_lastRefusalLogged;
};
