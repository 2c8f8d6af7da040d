#pragma once
// The trading protocol as both ends speak it: command and answer codes, the message ids
// carried in error answers and order receipts, and the fixed-layout bodies that are not
// records (order receipt, change-password request, error answer, bare identifiers).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

class TCollectionItemEx;

namespace trade {

// Message 10002 and its built-in text: no connection, a failed send or no answer in time.
inline constexpr int NetworkErrorId = 10002;
inline constexpr const char *kNetworkErrorText = "网络连接无效或操作超时";

// Requests and the answers/pushes that share their number.
enum Code : qint16 {
    Probe = -1,
    ChangePassword = 20,
    Accepted = 101,     // answer: done (with a body where the command defines one)
    Failed = 102,       // answer: refused; body starts with the message id
    LoggedIn = 103,
    ListAnswer = 106,   // answer of the list queries (bills, funds, fund summaries)
    KickedOut = 108,    // push: the account logged in elsewhere
    Customer = 301,     // request and push
    CreateCustomer = 303,
    Login = 306,
    Relogin = 307,
    RequestRefresh = 323,
    Company = 2001,
    Products = 2012,
    SysParams = 2041,
    CompParams = 2501,
    PositionsChanged = 5105,
    PendingChanged = 5106,
    HistoryAdded = 5108,
    CancelOrder = 5203,
    ModifyOrder = 5205,
    OpenOrder = 5301,
    OpenReceipt = 5302,
    OpenRefused = 5303,
    CloseOrder = 5304,
    CloseReceipt = 5305,
    CloseRefused = 5306,
    FundSumms = 6001,
    Funds = 6003,
    QueryBills = 6021,
    QueryHistory = 6022,
    PositionsRefresh = 6030,
    PendingRefresh = 6031,
    ClientReady = 6501,
    Mail = 6514,
    Notice = 6600,
};

// Message ids of error answers and receipts.
enum MessageId : quint16 {
    NoError = 0,
    UnknownError = 10001,
    AccountEmpty = 20002,
    AccountUnknown = 20003,
    AccountDisabled = 20004,
    WrongPassword = 20005,
    PasswordNotChanged = 20006,
    NewAccountFailed = 20100,
    TradingStopped = 30001,
    UnknownTradeType = 30002,
    BillIdEmpty = 30004,
    InvalidProduct = 30005,
    InvalidAccount = 30006,
    InvalidQuantity = 30007,
    InsufficientMargin = 30008,
    InvalidOrder = 30009,
    AlreadyClosed = 30010,
    AlreadyCancelledOrFilled = 30011,
    CannotCancel = 30012,
    Refused = 30013,
    PriceMoved = 30015,
    OverTradeLimit = 30030,
    SystemError = 40001, // the server could not carry the request out (its state could not be written)
};

// Status of a receipt whose operation was carried out; anything else is a refusal.
inline constexpr quint16 kStatusDone = 5001;
inline constexpr quint16 kStatusRefused = 5002;

// Order receipt: bill number (12 bytes, zero-terminated), price, status, result id.
inline constexpr int kReceiptBytes = 24;
inline constexpr int kReceiptBillIdBytes = 12;
QByteArray BuildReceipt(const QString &billId, double price, quint16 status, quint16 resultId);

// Error answer body: the message id as a signed 32-bit number.
QByteArray ErrorBody(int messageId);
// The message id of an error answer (10001 when the body is too short to hold one).
int ErrorIdFromBody(QByteArrayView body);

// Change-password request: customer id (20 bytes), kind byte, new digest (20 bytes),
// each text zero-terminated within its field.
inline constexpr int kChangePasswordBytes = 41;
struct TChangePasswordRequest
{
    QString custId;
    int kind = 0;
    QString digest;
};
QByteArray BuildChangePassword(const TChangePasswordRequest &request);
// False when the body is shorter than the fixed layout.
bool ParseChangePassword(QByteArrayView body, TChangePasswordRequest &request);

// Bare identifier bodies (customer or company id): the text without terminator; a
// terminating zero, if a client sends one, ends the id.
QByteArray IdBody(const QString &id);
QString IdFromBody(QByteArrayView body);

// Decodes one record from the start of bytes; false for empty or undecodable bytes.
bool DecodeRecord(QByteArrayView bytes, TCollectionItemEx &record);

} // namespace trade

// An order receipt as the client reads it.
struct TOrderReceipt
{
    static constexpr int Size = trade::kReceiptBytes;
    static constexpr quint16 StatusDone = trade::kStatusDone;
    QString BillId;
    double Price = 0;
    quint16 Status = 0;
    quint16 ResultId = 0;

    bool Done() const { return Status == StatusDone; }
    // False unless the body is exactly 24 bytes.
    static bool Decode(QByteArrayView body, TOrderReceipt &receipt);
    QByteArray Encode() const { return trade::BuildReceipt(BillId, Price, Status, ResultId); }
};
