#pragma once
// The test side of the wire, written apart from the client's code: record layouts typed
// out field by field, a record encoder/decoder over them, framing with zlib directly,
// and a blocking connection that speaks it. Answers of the server are checked against
// these, never against the shared encoder alone.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpSocket>
#include <QVariantMap>
#include <memory>

namespace wire {

// "Name:T ..." in encoding order; T is S (string), I (32-bit integer) or D (double).
extern const char *const kCustomer;
extern const char *const kCompany;
extern const char *const kProduct;
extern const char *const kCompParam;
extern const char *const kSysParam;
extern const char *const kBill;
extern const char *const kHistory;
extern const char *const kBillQuery;
extern const char *const kFund;
extern const char *const kFundSumm;
extern const char *const kFundQuery;
extern const char *const kMail;

// Missing values encode as zero or empty.
QByteArray Encode(const char *layout, const QVariantMap &values);
// Decodes one record at offset (advanced past it); false when the bytes end inside it.
bool Decode(const char *layout, const QByteArray &bytes, qsizetype &offset, QVariantMap &values);
// All records of a body; exact tells whether they used the bytes to the last one.
QList<QVariantMap> DecodeAll(const char *layout, const QByteArray &bytes, bool *exact);

// Little-endian pieces for hand-built golden bytes.
QByteArray I32(qint32 v);
QByteArray U16(quint16 v);
QByteArray F64(double v);
QByteArray Str(const QByteArray &text);

// Payload -> 4-byte length, zlib stream, "SendOK".
QByteArray Frame(const QByteArray &payload);
QByteArray TradingPayload(quint32 tag, qint16 code, const QByteArray &body);

// The 16-digit password digest the client sends.
QString Digest(const QString &password);

struct TMessage
{
    quint32 tag = 0;
    qint16 code = 0;
    QByteArray body;
};

class TLink
{
public:
    // from: the local address to connect from (any when empty).
    bool Connect(const QString &host, quint16 port, const QString &from = {});
    bool IsConnected() const;
    void SendRaw(const QByteArray &bytes);
    void Send(quint32 tag, qint16 code, const QByteArray &body = {});
    // The next whole payload (decompressed); false on time-out or a closed link.
    bool NextPayload(QByteArray &payload, int timeoutMs = 5000);
    // The next trading message; false on time-out.
    bool Next(TMessage &message, int timeoutMs = 5000);
    // Skips messages until one with the code arrives (those skipped are kept in Seen()).
    bool WaitFor(qint16 code, TMessage &message, int timeoutMs = 5000);
    // Sends a request and waits for the answer with its tag.
    TMessage Request(qint16 code, const QByteArray &body = {}, int timeoutMs = 5000);
    const QList<TMessage> &Seen() const { return m_seen; }
    void ClearSeen() { m_seen.clear(); }
    // True when the server closes the link within the time.
    bool WaitClosed(int timeoutMs = 5000);
    QTcpSocket &Socket() { return *m_socket; }

private:
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_buffer;
    QList<TMessage> m_seen;
    quint32 m_nextTag = 1000;
};

// Logs in (code 306); returns the answer's code (103 on success).
qint16 Login(TLink &link, const QString &custId, const QString &password, int type);

} // namespace wire
