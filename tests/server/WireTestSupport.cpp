/*
 * Builds and reads the server's binary wire format independently of the client. Record layouts are
 * space-separated "Name:T" strings that Encode and Decode walk field by field, writing
 * little-endian 32-bit integers, 8-byte doubles and length-prefixed Latin-1 strings. Frame wraps a
 * payload as its uncompressed length, a zlib stream and the "SendOK" marker, and TradingPayload
 * puts a 4-byte tag and a 2-byte code in front of a body. TLink sends frames over a blocking
 * QTcpSocket and buffers incoming bytes until it finds a marker. NextPayload, Next, WaitFor and
 * Request then peel messages off in layers, keeping those that do not match in a seen list.
 * Connect must come first, because the sending and reading methods dereference the socket it
 * creates.
 */
#include "WireTestSupport.h"

#include <QHostAddress>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QtEndian>
#include <zlib.h>

namespace wire {

// Each layout lists its fields in the exact order they are written. The letter after the colon
// picks the encoding, so reordering or retyping one entry shifts every byte after it.
const char *const kCustomer = "Address:S Amount:I Area:S Balance:D BankCode:S BankName:S bCanFund:I bCanTrade:I bOnline:I Checksum:S Comm:D CommScale:D CompId:S Currency:S CustId:S DefaultQty:I dtLogin:D dtLogout:D dtOpen:D Email:S Equity:D Fax:S FirstName:S iCustId:I IDCard:S IPLogin:S itype:I LastName:S Leverage:I MC:D MinMC:D Mnmt:D MnmtScale:D Mobile:S MTMpl:D Netpl:D OpenTrades:I password:S Prms:D Qty:I reserved_1:I reserved_2:I reserved_3:S reserved_4:S reserved_5:D reserved_6:D Sale:S State:I Tel:S UnitSize:I usblMrg:D usblMrgScale:D usedMrg:D usedMrgScale:D";
const char *const kCompany = "AccountId:S Address:S CheckSum:S CName:S Comm:D COMMRATE:D CompId:S CType:I CustIdPrefix:S dtLogin:D dtLogout:D dtOpen:D Email:S Fax:S Grade:I HomePage:S IPLogin:S Linker:S Mnmt:D Mobile:S MrgLimit:D MrgLimitRate:D MRGRATE:D MTMPLRATE:D Online:I OrderIdPrefix:S Password:S PCompID:S PCustIdPrefix:S POrderIdPrefix:S PostCode:S QtyList:S reserved_1:I reserved_2:I reserved_3:S reserved_4:S reserved_5:D reserved_6:D ShortName:S state:I TAXRATE:D Tel:S";
const char *const kProduct = "Ask:D bCanClose:I bCanOpen:I Bid:D CanTrade:I Comm:D COMMCLOSE:D Currency:S CurrImgIdx:I CurrRefSymbol:S DAmount:I DesCurency:S DesImgIdx:I Digit:I DSymbol:S dUnit:D FCOMMCAL:I FMarginInit:D FMrgCal:I FMrgRate:D FPipValue:D FProfitCal:I HangPips:I itype:I LimitPips:I MRate:D Pips:I PrmBuy:D PRMCAL:I PrmSell:D Rate:D RefSymbol:S reserved_1:I reserved_2:I reserved_3:S reserved_4:S reserved_5:D reserved_6:D Seq:I sName:S State:I StopPips:I Symbol:S";
const char *const kCompParam = "CanTrade:I Comm:D COMMCLOSE:D CompId:S FCOMMCAL:I PrmBuy:D PRMCAL:I PrmSell:D reserved_1:I reserved_2:I reserved_3:S reserved_4:S reserved_5:D reserved_6:D Symbol:S";
const char *const kSysParam = "ParamId:S ParamValue:S State:I";
// Field names are case-sensitive map keys: kBill spells Symbol and State, while kHistory spells
// SYMBOL and STATE. Values must be keyed exactly as written in the layout used.
const char *const kBill = "AlertAlias:S AlertEmail:S Amount:I BillId:S Checksum:S CloseAmount:I ClosePrice:D CloseQty:I Comm:D CompId:S CustId:S CustName:S dtOpen:D dUnit:D FId:I itype:I Leverage:I Limit:D MTMpl:D OpenPrice:D pips:I Price:D Prms:D Qty:I RefBillId:S ReOpenDt:D reserved_1:I reserved_2:I reserved_3:S reserved_4:S reserved_5:D reserved_6:D State:I Stop:D StopMPips:I stype:S Symbol:S UnitSize:I usedMrg:D validDt:D";
const char *const kHistory = "AMOUNT:I Checksum:S CLOSEBILLID:S CLOSEDT:D CLOSEPRICE:D Comm:D CommSett:I CompId:S CUSTID:S CustName:S DUNIT:D FID:I ITYPE:I LEVERAGE:I Limit:D MTMPL:D Netpl:D OPENBILLID:S OPENDT:D OPENPRICE:D PIPS:I Prms:D QTY:I reserved_1:I reserved_2:I reserved_3:S reserved_4:S reserved_5:D reserved_6:D STATE:I Stop:D SYMBOL:S UNITSIZE:I";
const char *const kBillQuery = "BillState:I CompId:S CustId:S CustiType:I dtEnd:D dtStart:D subCust:I Symbol:S";
const char *const kFund = "ACTIVE:I AMOUNT:D AUTODO:I BEFAMOUNT:D BILLID:S BILLTYPE:S CLOSEPRICE:D CompId:S CUSTID:S CustName:S DES:S DTCLOSE:D DTLOG:D DTOPEN:D FID:I FUNDTYPE:S ITYPE:I LASTAMOUNT:D OPENPRICE:D QTY:I STYPE:S SYMBOL:S";
const char *const kFundSumm = "Amount_AD:D Amount_CF:D Amount_DP:D Amount_DV:D Amount_FC:D Amount_PF:D Amount_PL:D Amount_WH:D Balance:D Balance_End:D Balance_Start:D compid:S CompName:S CustId:S custname:S dtEnd:D dtStart:D Equity:D HBillAmount:I HBillNum:D HBillQty:I iCustId:I MTMpl:D Sale:S usedMrg:D";
const char *const kFundQuery = "CompId:S CustId:S CustiType:I dtEnd:D dtStart:D ProState:I stype:S SubCust:I";
const char *const kMail = "content:S cType:I dt:D dtEnd:D dtStart:D FId:I itype:I mailfrom:S mailto:S remark:S sendok:I state:I subject:S";

namespace {
// One parsed layout entry: the text before the colon and the first character after it.
struct TField { QString name; char type; };
// Reparses the layout string on every Encode or Decode call. Because empty parts are skipped,
// extra spaces add no fields. For "Amount:I", section 0 gives "Amount" and the first character of
// section 1 gives 'I'.
QList<TField> fieldsOf(const char *layout)
{
    QList<TField> out;
    for (const QString &part : QString::fromLatin1(layout).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.append({part.section(QLatin1Char(':'), 0, 0), part.section(QLatin1Char(':'), 1, 1).at(0).toLatin1()});
    return out;
}
} // namespace

// Each helper writes a fixed-width little-endian value into a zero-filled buffer of its width, so
// I32(1) gives the bytes 01 00 00 00.
QByteArray I32(qint32 v) { QByteArray b(4, '\0'); qToLittleEndian(v, b.data()); return b; }
QByteArray U16(quint16 v) { QByteArray b(2, '\0'); qToLittleEndian(v, b.data()); return b; }
QByteArray F64(double v) { QByteArray b(8, '\0'); qToLittleEndian(v, b.data()); return b; }
// A string is its byte count as a 32-bit prefix followed by the bytes, with no terminator:
// Str("ab") is 02 00 00 00 then 'a' 'b'.
QByteArray Str(const QByteArray &text) { return I32(qint32(text.size())) + text; }

// Every record of a layout gets the same fields in the same order, whatever the map holds. Keys
// that are not in the layout are ignored, and absent ones become invalid QVariants that convert to
// 0, 0.0 or empty text.
QByteArray Encode(const char *layout, const QVariantMap &values)
{
    QByteArray out;
    for (const TField &f : fieldsOf(layout)) {
        const QVariant v = values.value(f.name);
        if (f.type == 'S')
            out += Str(v.toString().toLatin1());
        else if (f.type == 'I')
            out += I32(v.toInt());
        else
            out += F64(v.toDouble());
    }
    return out;
}

// Clears values first. On failure, the map holds only the fields read before the short one, and
// offset has already moved past them. A caller that wants to retry must keep its own copy of
// offset.
bool Decode(const char *layout, const QByteArray &bytes, qsizetype &offset, QVariantMap &values)
{
    values.clear();
    for (const TField &f : fieldsOf(layout)) {
        if (f.type == 'S') {
            // Every read checks that its whole width fits before it touches the bytes.
            if (offset + 4 > bytes.size())
                return false;
            const qint32 n = qFromLittleEndian<qint32>(bytes.constData() + offset);
            offset += 4;
            // A negative length fails, and so does one that runs past the end. For example, with
            // 10 bytes left after the prefix, n = 12 fails, while n = 10 takes them all.
            if (n < 0 || offset + n > bytes.size())
                return false;
            values.insert(f.name, QString::fromLatin1(bytes.constData() + offset, n));
            offset += n;
        } else if (f.type == 'I') {
            if (offset + 4 > bytes.size())
                return false;
            values.insert(f.name, qFromLittleEndian<qint32>(bytes.constData() + offset));
            offset += 4;
        } else {
            if (offset + 8 > bytes.size())
                return false;
            values.insert(f.name, qFromLittleEndian<double>(bytes.constData() + offset));
            offset += 8;
        }
    }
    return true;
}

// Reads records back to back from offset 0 until the bytes run out or a record comes up short. A
// short record is not added. An empty body yields no records with exact true; otherwise exact
// tells whether the final offset landed on the end.
QList<QVariantMap> DecodeAll(const char *layout, const QByteArray &bytes, bool *exact)
{
    QList<QVariantMap> out;
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        QVariantMap v;
        if (!Decode(layout, bytes, offset, v))
            break;
        out.append(v);
    }
    if (exact)
        *exact = offset == bytes.size();
    return out;
}

// zlib compresses the payload at its default level, and the uncompressed size goes in front so the
// reader can size its buffer. compressBound gives the worst-case output size, and z is then
// trimmed to what compress2 wrote. An empty payload produces neither a length nor a stream.
QByteArray Frame(const QByteArray &payload)
{
    QByteArray out;
    if (!payload.isEmpty()) {
        uLongf len = compressBound(uLong(payload.size()));
        QByteArray z(qsizetype(len), '\0');
        compress2(reinterpret_cast<Bytef *>(z.data()), &len, reinterpret_cast<const Bytef *>(payload.constData()),
                  uLong(payload.size()), Z_DEFAULT_COMPRESSION);
        z.resize(qsizetype(len));
        out = I32(qint32(payload.size())) + z;
    }
    // Every frame ends with "SendOK", including an empty one. NextPayload splits the incoming byte
    // stream on this marker.
    return out + "SendOK";
}

// The header is 6 bytes: the tag in bytes 0 to 3 and the code in bytes 4 and 5, both
// little-endian. Next reads them back at the same offsets.
QByteArray TradingPayload(quint32 tag, qint16 code, const QByteArray &body)
{
    QByteArray head(6, '\0');
    qToLittleEndian(tag, head.data());
    qToLittleEndian(code, head.data() + 4);
    return head + body;
}

// Trims and upper-cases before hashing, so " secret " and "SECRET" give the same digest. The 32
// hex digits of the MD5 are cut to the first 16.
QString Digest(const QString &password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.trimmed().toUpper().toLatin1(), QCryptographicHash::Md5).toHex().left(16));
}

// Replaces any earlier socket. A non-empty from is bound as the local address before connecting,
// and a failed bind returns false without trying to connect. The connection gets up to 5 seconds.
bool TLink::Connect(const QString &host, quint16 port, const QString &from)
{
    m_socket = std::make_unique<QTcpSocket>();
    if (!from.isEmpty() && !m_socket->bind(QHostAddress(from)))
        return false;
    m_socket->connectToHost(host, port);
    return m_socket->waitForConnected(5000);
}

bool TLink::IsConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

// Blocks up to 5 seconds for the bytes to be written. Nothing is returned, so a failed send shows
// up only as a later read time-out.
void TLink::SendRaw(const QByteArray &bytes)
{
    m_socket->write(bytes);
    m_socket->waitForBytesWritten(5000);
}

void TLink::Send(quint32 tag, qint16 code, const QByteArray &body)
{
    SendRaw(Frame(TradingPayload(tag, code, body)));
}

// Complete frames already in m_buffer are taken before reading more. Bytes of later frames that
// arrived in the same read therefore stay buffered for the next call.
bool TLink::NextPayload(QByteArray &payload, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        const qsizetype at = m_buffer.indexOf("SendOK");
        if (at >= 0) {
            const QByteArray frame = m_buffer.left(at);
            // The frame and its marker leave the buffer before the frame is checked. A bad frame
            // is thus consumed, and the next call starts at the frame after it.
            m_buffer.remove(0, at + 6);
            // A frame under 4 bytes has no length and returns false. The bare marker that Frame
            // writes for an empty payload is such a frame.
            if (frame.size() < 4)
                return false;
            // The declared length sizes the output buffer. A length of zero skips uncompress and
            // yields an empty payload.
            uLongf n = qFromLittleEndian<quint32>(frame.constData());
            payload.resize(qsizetype(n));
            if (n > 0 && uncompress(reinterpret_cast<Bytef *>(payload.data()), &n,
                                    reinterpret_cast<const Bytef *>(frame.constData() + 4), uLong(frame.size() - 4)) != Z_OK)
                return false;
            return true;
        }
        // Only waits on the socket when nothing is readable yet. Each wait gets the deadline's
        // remaining time, but never less than 1 ms.
        if (!m_socket->bytesAvailable() && (!IsConnected() || !m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))))
            return false;
        m_buffer += m_socket->readAll();
        // Once the deadline has passed, a read that still holds no marker ends the call. A
        // complete frame already buffered is still returned on the next pass.
        if (deadline.hasExpired() && m_buffer.indexOf("SendOK") < 0)
            return false;
    }
}

// A payload shorter than the 6-byte header is rejected even when NextPayload succeeded. Everything
// after the header becomes the body.
bool TLink::Next(TMessage &message, int timeoutMs)
{
    QByteArray payload;
    if (!NextPayload(payload, timeoutMs) || payload.size() < 6)
        return false;
    message.tag = qFromLittleEndian<quint32>(payload.constData());
    message.code = qFromLittleEndian<qint16>(payload.constData() + 4);
    message.body = payload.mid(6);
    return true;
}

// Every message with another code goes to m_seen, so tests can inspect what arrived in between. A
// failed Next ends the wait at once.
bool TLink::WaitFor(qint16 code, TMessage &message, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!Next(message, int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        if (message.code == code)
            return true;
        m_seen.append(message);
    }
    return false;
}

// Tags start at 1001, because m_nextTag starts at 1000 and is incremented before use. The answer
// is matched by tag, not by code, so pushes carrying other tags land in m_seen.
TMessage TLink::Request(qint16 code, const QByteArray &body, int timeoutMs)
{
    const quint32 tag = ++m_nextTag;
    Send(tag, code, body);
    QDeadlineTimer deadline(timeoutMs);
    TMessage m;
    // Loops until Next fails, typically when the remaining time runs out. It then returns tag 0,
    // code 0 and the body "no answer".
    while (Next(m, int(qMax<qint64>(1, deadline.remainingTime())))) {
        if (m.tag == tag)
            return m;
        m_seen.append(m);
    }
    return {0, 0, "no answer"};
}

// Polls in steps of up to 50 ms and keeps draining reads into m_buffer while it waits. It returns
// false if the link is still connected when the deadline passes.
bool TLink::WaitClosed(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (IsConnected() && !deadline.hasExpired()) {
        m_socket->waitForReadyRead(50);
        m_buffer += m_socket->readAll();
    }
    return !IsConnected();
}

// The customer record carries only CustId, the digested password and itype; every other field is
// encoded as empty or zero. Only the answer's code is returned, after the default 5-second wait.
qint16 Login(TLink &link, const QString &custId, const QString &password, int type)
{
    return link.Request(306, Encode(kCustomer, {{"CustId", custId}, {"password", Digest(password)}, {"itype", type}})).code;
}

} // namespace wire
