/*
 * Keeps the desk's accounts in memory, keyed by trimmed upper-case customer id, each with
 * positions, pending orders, history, funds and mails, and writes every change through to the
 * state store. Load must run first: it takes the seed's settings, parameters, companies and
 * products, reads stored accounts, creates missing seeded ones and wires every account's lists to
 * the shared products and parameters. Client commands validate the request, change one account
 * inside a store transaction and return a TDeskResult whose pushes the caller delivers. ApplyTick
 * revalues products, then fills pending orders and closes positions on stop, limit or forced
 * liquidation, reporting through AccountPushes.
 */
#include "DealingDesk.h"

#include "PeerText.h"

#include "net/TradingProtocol.h"

#include "foundation/Codec.h"
#include "foundation/Log.h"
#include "foundation/PasswordDigest.h"
#include "foundation/ToolsUtils.h"
#include "records/PriceMath.h"
#include "records/SymbolKey.h"
#include "records/Valuation.h"

#include <QDateTime>
#include <climits>
#include <optional>
#include <cmath>

using namespace trade;

namespace {

// Tolerance used by the price-bound, same-price and margin comparisons below, so a value that
// differs from its bound only by floating-point rounding still passes.
constexpr double kPriceEpsilon = 1e-9;

// Accepts a price on the bound itself, whatever the last bit of the arithmetic says.
bool within(const TPriceBound &bound, double price)
{
    // IsMinimum makes the bound a floor, otherwise a ceiling. Example: a floor of 1.2 accepts
    // 1.1999999999, because that lies within 1e-9 below it.
    return bound.IsMinimum ? price >= bound.Bound - kPriceEpsilon : price <= bound.Bound + kPriceEpsilon;
}

bool samePrice(double a, double b)
{
    // Lets ModifyOrder tell an unchanged stop, limit or entry from a new one after rounding.
    return std::fabs(a - b) <= kPriceEpsilon;
}

// Why the values of an order request cannot be taken, or nothing: every price, stop,
// limit and expiry must be a finite number and not negative (0 means "not set").
QString orderValuesProblem(const TCustBillItem &bill)
{
    // The values are checked in this order, and the first bad one names the refusal. NaN and
    // infinity fail isfinite before the sign test.
    const struct { const char *name; double value; } values[] = {
        {"price", bill.OpenPrice}, {"close price", bill.ClosePrice}, {"market price", bill.Price},
        {"stop", bill.Stop}, {"limit", bill.Limit}, {"expiry", bill.validDt}};
    for (const auto &v : values) {
        if (!std::isfinite(v.value))
            return QStringLiteral("the %1 is not a number").arg(QLatin1String(v.name));
        if (v.value < 0)
            return QStringLiteral("the %1 %2 is negative").arg(QLatin1String(v.name)).arg(v.value);
    }
    return {};
}

bool sameId(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Why the stop or limit of a pending order lies too close to its entry, or nothing: a
// sell's stop at least StopPips price steps above the entry and its limit LimitPips
// below, the other way round for a buy.
QString entryStopLimitProblem(const TProductItem &product, bool sell, double entry, double stop, double limit)
{
    // Example: Digit 4 gives a step of 0.0001. A sell entered at 1.2000 with StopPips 20 needs its
    // stop at 1.2020 or above, so 1.2010 is refused. A stop or limit of 0 is not checked.
    const int digit = product.Digit;
    const double step = std::pow(10.0, -digit);
    if (stop != 0) {
        const double bound = RoundTo(sell ? entry + step * product.StopPips : entry - step * product.StopPips, digit);
        if (sell ? stop < bound - kPriceEpsilon : stop > bound + kPriceEpsilon)
            return QStringLiteral("stop %1 too close to entry %2").arg(stop).arg(entry);
    }
    if (limit != 0) {
        const double bound = RoundTo(sell ? entry - step * product.LimitPips : entry + step * product.LimitPips, digit);
        if (sell ? limit > bound + kPriceEpsilon : limit < bound - kPriceEpsilon)
            return QStringLiteral("limit %1 too close to entry %2").arg(limit).arg(entry);
    }
    return {};
}

// Fills r as a refusal of the command and writes its log line.
TDeskResult refusal(TDeskResult &r, const QString &custId, const QString &command, quint16 id, const QString &why)
{
    // Only resultId is set here; billId, price and pushes stay as the caller's r holds them, and a
    // copy of r is returned.
    r.resultId = id;
    WriteLog(QStringLiteral("desk: %1 %2 refused (%3): %4").arg(custId, command).arg(id).arg(why));
    return r;
}

TPush pushOf(qint16 code, const QList<const TCollectionItemEx *> &records)
{
    return {code, EncodeRecords(records)};
}

// Bill states in notices that take a bill off the client's lists.
constexpr int kStateClosed = 3;
constexpr int kStateCancelled = 4;

} // namespace

// Records are appended back to back with no count or separator; an empty list gives an empty
// array.
QByteArray EncodeRecords(const QList<const TCollectionItemEx *> &records)
{
    QByteArray out;
    for (const TCollectionItemEx *r : records)
        out.append(r->Encode());
    return out;
}

TDealingDesk::TDealingDesk(QObject *parent) : QObject(parent) {}

TDealingDesk::~TDealingDesk() = default;

double TDealingDesk::NowDateTime()
{
    // Every time stamp of the desk comes from here, taken in local time and converted by
    // ToDelphiDateTime.
    return ToDelphiDateTime(QDateTime::currentDateTime());
}

const TCompanyItem *TDealingDesk::FindCompany(const QString &compId) const
{
    // A linear scan that ignores letter case, where the first match wins. The pointer is into
    // m_companies and lasts only while that list is unchanged.
    for (const TCompanyItem &c : m_companies)
        if (sameId(c.CompId, compId))
            return &c;
    return nullptr;
}

TDealingDesk::TAccount *TDealingDesk::FindAccount(const QString &custId)
{
    // Trimmed and upper-cased the same way every key of m_accounts is, so ids match whatever their
    // case or surrounding spaces.
    const auto it = m_accounts.find(custId.trimmed().toUpper());
    return it == m_accounts.end() ? nullptr : it->second.get();
}

bool TDealingDesk::Load(TDemoSeed &seed, TStateStore &store, QString *error)
{
    // Kept as a pointer for every later write, so the store must outlive the desk.
    m_store = &store;
    m_deskName = seed.deskName;
    m_newAccountCompany = seed.newAccountCompany;
    m_newAccountBalance = seed.newAccountBalance;
    m_newAccountLeverage = seed.newAccountLeverage;
    m_priceTolerancePips = seed.priceTolerancePips;
    m_maxOrderQty = seed.maxOrderQty;
    for (int i = 0; i < seed.params.Count(); ++i)
        m_params.Add()->Assign(*seed.params.Items(i));
    for (int i = 0; i < seed.compParams.Count(); ++i)
        m_compParams.Add()->Assign(*seed.compParams.Items(i));
    m_companies = seed.companies;
    for (const TSeedProduct &p : seed.products) {
        TProductItem *product = m_products.Add();
        product->Assign(p.product);
    }
    m_products.CompParams = &m_compParams;
    // Mails addressed to "*" become welcome mails, copied into each account that createAccount
    // makes from here on.
    for (const TMailItem &mail : seed.mails)
        if (mail.mailto.trimmed() == QLatin1String("*"))
            m_welcomeMails.push_back(mail);

    QString failure;
    // An empty owner is passed here; ReloadAccounts passes one customer id to read a single
    // account back.
    if (!loadAccounts(QString(), &failure)) {
        if (error)
            *error = failure;
        return false;
    }

    // Seeded accounts that the state does not hold yet (the first start, or new in the seed).
    for (const TSeedAccount &seeded : seed.accounts) {
        // An account the store already holds is left as stored, so later seed edits to it do not
        // apply.
        if (FindAccount(seeded.customer.CustId))
            continue;
        TAccount &account = createAccount(seeded.customer, PasswordDigest(seeded.password));
        // Seed mails addressed to this id are delivered only when the account is first created.
        for (const TMailItem &mail : seed.mails)
            if (sameId(mail.mailto.trimmed(), account.customer.CustId))
                addMail(account, mail);
    }
    // loadAccounts leaves the accounts it reads unwired, so every account is attached here.
    // Attaching an account that is already attached only repeats the same assignments.
    for (auto &[key, account] : m_accounts)
        attach(*account);
    return true;
}

void TDealingDesk::attach(TAccount &account)
{
    // Both bill lists share the desk's products and parameters; the customer record reaches its
    // own lists through the two pointers below.
    for (TCustBills *list : {&account.open, &account.pending}) {
        list->Products = &m_products;
        list->SYSParams = &m_params;
    }
    account.customer.OpenBills = &account.open;
    account.customer.PendBills = &account.pending;
    // Pending orders hold margin only when the PendBillUseMrg parameter is exactly 1; any other
    // value, or none, means they do not.
    account.customer.PendingUsesMargin = m_params.GetParamInt(QStringLiteral("PendBillUseMrg"), 0) == 1;
}

bool TDealingDesk::loadAccounts(const QString &owner, QString *failure)
{
    // failure is dereferenced without a check, so callers must pass one. Customers are read first
    // so that the later tables find their owner account.
    TStateStore &store = *m_store;
    bool ok = true;
    const auto decodeFailed = [&](const QString &what) {
        if (failure->isEmpty())
            *failure = what;
    };
    // A customer record that does not decode fails the load, and only the first such reason is
    // kept. Records of the later tables that do not decode are logged and skipped.
    ok &= store.ForEach(TStateStore::TTable::Customers, [&](const QString &key, const QString &, const QByteArray &bytes) {
        auto account = std::make_unique<TAccount>();
        if (!DecodeRecord(bytes, account->customer)) {
            decodeFailed(QStringLiteral("the stored account %1 does not decode").arg(key));
            return;
        }
        // If the store leaves the hash empty, Matches refuses every password for this account.
        store.Credentials(key, account->verifier.salt, account->verifier.hash);
        m_accounts[key.toUpper()] = std::move(account);
    }, owner);
    auto loadInto = [&](TStateStore::TTable table, auto pick) {
        ok &= store.ForEach(table, [&](const QString &key, const QString &recordOwner, const QByteArray &bytes) {
            TAccount *account = FindAccount(recordOwner);
            if (!account) {
                WriteLog(QStringLiteral("state: record %1 of unknown account %2 skipped").arg(key, recordOwner));
                return;
            }
            if (!pick(*account, bytes))
                WriteLog(QStringLiteral("state: record %1 of account %2 does not decode, skipped").arg(key, recordOwner));
        }, owner);
    };
    loadInto(TStateStore::TTable::Bills, [](TAccount &a, const QByteArray &bytes) {
        TCustBillItem bill;
        if (!DecodeRecord(bytes, bill))
            return false;
        // State 2 marks a pending order; every other state is loaded as an open position.
        TCustBills &list = bill.State == 2 ? a.pending : a.open;
        list.Add()->Assign(bill);
        return true;
    });
    loadInto(TStateStore::TTable::History, [](TAccount &a, const QByteArray &bytes) {
        return a.history.ReadFromBuf(bytes.constData(), int(bytes.size()), false, false);
    });
    loadInto(TStateStore::TTable::Funds, [](TAccount &a, const QByteArray &bytes) {
        return a.funds.ReadFromBuf(bytes.constData(), int(bytes.size()), false, false);
    });
    loadInto(TStateStore::TTable::Mails, [](TAccount &a, const QByteArray &bytes) {
        return a.mails.ReadFromBuf(bytes.constData(), int(bytes.size()), false, false);
    });
    // ok records only whether the store's reads succeeded. A read failure is reported with the
    // store's last error, unless a decode failure was already noted.
    if (!ok && failure->isEmpty())
        *failure = QStringLiteral("cannot read the state file: %1").arg(store.LastError());
    return ok && failure->isEmpty();
}

void TDealingDesk::ReloadAccounts(const QSet<QString> &custIds)
{
    for (const QString &custId : custIds) {
        // The account is dropped from memory and read back from the store, so the stored version
        // replaces whatever was held.
        const QString key = custId.trimmed().toUpper();
        const auto it = m_accounts.find(key);
        // The digest of the session's login is kept only in memory.
        const QString password = it != m_accounts.end() ? it->second->customer.password : QString();
        // The digest is taken before the erase destroys the old account, then handed to the
        // reloaded one below.
        if (it != m_accounts.end())
            m_accounts.erase(it);
        QString failure;
        if (!loadAccounts(custId, &failure))
            WriteLog(QStringLiteral("state: account %1 could not be read back: %2").arg(custId, failure));
        TAccount *account = FindAccount(custId);
        if (!account) {
            WriteLog(QStringLiteral("desk: account %1 was not kept, forgotten").arg(custId));
            continue;
        }
        attach(*account);
        account->customer.password = password;
        // Positions are revalued and the account recalculated, so their values follow the current
        // product prices rather than the stored ones.
        for (TCustBillItem *position : account->open)
            account->open.ValueBill(*position);
        account->customer.RecalcAccount(false);
        WriteLog(QStringLiteral("desk: account %1 read back from the state file (%2 positions, %3 pending)")
                     .arg(account->customer.CustId).arg(account->open.Count()).arg(account->pending.Count()));
    }
}

TDealingDesk::TAccount &TDealingDesk::createAccount(const TCustomerItem &customer, const QString &digest)
{
    auto account = std::make_unique<TAccount>();
    account->customer.Assign(customer);
    TCustomerItem &c = account->customer;
    // Example: a State of 0 becomes 1 and a dtOpen of 0 becomes now. The digest never reaches the
    // record, only the verifier.
    c.CustId = c.CustId.trimmed();
    c.password.clear();
    if (c.State == 0)
        c.State = 1;
    if (c.dtOpen == 0)
        c.dtOpen = NowDateTime();
    account->verifier = TPasswordVerifier::FromDigest(digest);
    // The opening balance is taken out and put back just before addFund, so the fund row shows
    // BEFAMOUNT 0 and LASTAMOUNT equal to the deposit, e.g. 10000.
    const double deposit = c.Balance;
    c.Balance = 0;
    TAccount &ref = *account;
    // Inserted into the map before the store writes, and attached at once so the bill lists have
    // their products and parameters.
    m_accounts[c.CustId.toUpper()] = std::move(account);
    attach(ref);

    // One transaction covers the credentials, the opening deposit, the customer record and the
    // welcome mails.
    TStateStore::TTransaction transaction(*m_store);
    m_store->PutCredentials(c.CustId, ref.verifier.salt, ref.verifier.hash);
    if (deposit != 0) {
        ref.customer.Balance = deposit;
        addFund(ref, QStringLiteral("DP"), deposit, nullptr, QStringLiteral("Opening deposit"));
    }
    saveCustomer(ref);
    for (const TMailItem &mail : m_welcomeMails)
        addMail(ref, mail);
    WriteLog(QStringLiteral("desk: account %1 created (company %2, type %3)").arg(c.CustId, c.CompId).arg(c.itype));
    return ref;
}

// ------------------------------------------------------------------ accounts

quint16 TDealingDesk::CheckLogin(const TCustomerItem &request, TAccount **account)
{
    *account = nullptr;
    // Checks run in this order: empty id, then unknown id or other account type, then disabled
    // account (State 2), then password. The first one that fails is the answer.
    const QString custId = request.CustId.trimmed();
    if (custId.isEmpty())
        return AccountEmpty;
    TAccount *found = FindAccount(custId);
    // An account is known only under its own type: a live login does not find a practice account.
    if (!found || found->customer.itype != request.itype)
        return AccountUnknown;
    if (found->customer.State == 2)
        return AccountDisabled;
    if (!found->verifier.Matches(request.password))
        return WrongPassword;
    // On success the trimmed digest is kept only in memory; saveCustomer strips it before writing
    // the login time.
    found->customer.password = request.password.trimmed();
    found->customer.dtLogin = NowDateTime();
    saveCustomer(*found);
    *account = found;
    return NoError;
}

quint16 TDealingDesk::CreatePracticeAccount(const TCustomerItem &request, TCustomerItem &created)
{
    if (request.FirstName.trimmed().isEmpty())
        return 20101; // the name is required
    const TCompanyItem *company = FindCompany(m_newAccountCompany);
    if (!company)
        return 20103; // registration of practice accounts is switched off
    // Ids are the company's CustIdPrefix, or the first two letters of its CompId, followed by a
    // store counter padded to six digits. For example, prefix DM and counter 42 give DM000042. The
    // loop draws again while an account already has that id.
    const QString prefix = company->CustIdPrefix.isEmpty() ? company->CompId.left(2) : company->CustIdPrefix;
    QString custId;
    do {
        custId = prefix + QString::number(m_store->NextValue(QStringLiteral("customer"))).rightJustified(6, QLatin1Char('0'));
    } while (FindAccount(custId));

    TCustomerItem customer;
    static const QStringList personal = {
        QStringLiteral("FirstName"), QStringLiteral("LastName"), QStringLiteral("IDCard"), QStringLiteral("Area"),
        QStringLiteral("Address"), QStringLiteral("Tel"), QStringLiteral("Mobile"), QStringLiteral("Email"),
        QStringLiteral("Fax"), QStringLiteral("BankName"), QStringLiteral("BankCode")};
    // Only personal fields are taken from the request; balance, leverage, type and rights are set
    // by the desk below.
    for (const QString &field : personal)
        customer.SetFieldValue(field.toLatin1(), request.FieldValue(field.toLatin1()));
    customer.FirstName = customer.FirstName.trimmed();
    customer.CustId = custId;
    customer.CompId = company->CompId;
    // CheckLogin finds this account only for logins with itype 0.
    customer.itype = 0;
    // The configured balance becomes the opening deposit in createAccount.
    customer.Balance = m_newAccountBalance;
    customer.Leverage = m_newAccountLeverage;
    customer.UnitSize = 100000;
    customer.DefaultQty = 1;
    customer.bCanTrade = 1;
    customer.bCanFund = 1;
    customer.Currency = QStringLiteral("USD");
    // A registered account's first password is its id; the client tells the user so.
    TAccount &account = createAccount(customer, PasswordDigest(custId));
    created.Assign(account.customer);
    return NoError;
}

quint16 TDealingDesk::ChangePassword(TAccount &account, const QString &digest)
{
    // The trimmed digest must be 16 hexadecimal digits; hashOf trims it again before hashing.
    if (!IsPasswordDigest(digest.trimmed()))
        return PasswordNotChanged;
    account.verifier = TPasswordVerifier::FromDigest(digest);
    if (!m_store->PutCredentials(account.customer.CustId, account.verifier.salt, account.verifier.hash))
        return PasswordNotChanged;
    // Kept in memory like a login's digest, so ReloadAccounts can carry it over.
    account.customer.password = digest.trimmed();
    WriteLog(QStringLiteral("desk: account %1 changed its password").arg(account.customer.CustId));
    return NoError;
}

TCustomerItem TDealingDesk::CustomerRecord(TAccount &account)
{
    // Recalculated first so the record's computed values are current; the returned copy is marked
    // online.
    account.customer.RecalcAccount(false);
    TCustomerItem record;
    record.Assign(account.customer);
    record.bOnline = 1;
    return record;
}

TPush TDealingDesk::CustomerPush(TAccount &account)
{
    return {Customer, CustomerRecord(account).Encode()};
}

void TDealingDesk::saveCustomer(TAccount &account)
{
    // The stored record never holds the password digest.
    TCustomerItem stored;
    stored.Assign(account.customer);
    // bOnline is written as 0, so a stored record is always offline; CustomerRecord marks its
    // copies online instead.
    stored.password.clear();
    stored.bOnline = 0;
    m_store->Put(TStateStore::TTable::Customers, stored.CustId, stored.CustId, stored);
}

void TDealingDesk::saveBill(const TCustBillItem &bill)
{
    // Keyed by BillId with the customer as owner; loadAccounts sorts the record back into a list
    // by its State.
    m_store->Put(TStateStore::TTable::Bills, bill.BillId, bill.CustId, bill);
}

void TDealingDesk::addFund(TAccount &account, const QString &kind, double amount, const TCustBillItem *bill, const QString &des)
{
    // The caller changes Balance before calling, so LASTAMOUNT is the balance after the movement
    // and BEFAMOUNT the one before. For example, a balance of 10250 after a PL of 250 gives
    // BEFAMOUNT 10000.
    TCustFundItem *fund = account.funds.Add();
    fund->FID = nextRowId(QStringLiteral("fund"));
    fund->ACTIVE = 1;
    fund->AUTODO = bill ? 1 : 0;
    fund->AMOUNT = amount;
    fund->LASTAMOUNT = account.customer.Balance;
    fund->BEFAMOUNT = RoundTo(account.customer.Balance - amount, 2);
    fund->CompId = account.customer.CompId;
    fund->CUSTID = account.customer.CustId;
    fund->CustName = account.customer.FirstName;
    fund->DES = des;
    fund->DTLOG = NowDateTime();
    fund->FUNDTYPE = kind;
    // Movements caused by a bill carry its details and are marked AUTODO 1; DTCLOSE takes the
    // movement's own time.
    if (bill) {
        fund->BILLID = bill->BillId;
        fund->BILLTYPE = bill->stype;
        fund->OPENPRICE = bill->OpenPrice;
        fund->CLOSEPRICE = bill->ClosePrice;
        fund->DTOPEN = bill->dtOpen;
        fund->DTCLOSE = fund->DTLOG;
        fund->ITYPE = bill->itype;
        fund->QTY = bill->Qty;
        fund->STYPE = bill->stype;
        fund->SYMBOL = bill->Symbol;
    }
    m_store->Put(TStateStore::TTable::Funds, QString::number(fund->FID), account.customer.CustId, *fund);
}

void TDealingDesk::addMail(TAccount &account, const TMailItem &mail)
{
    // Each account gets its own copy with a fresh row id, addressed to it, unsent and in state 1.
    // An empty sender or time is filled with the desk name and now.
    TMailItem *m = account.mails.Add();
    m->Assign(mail);
    m->FId = nextRowId(QStringLiteral("mail"));
    m->mailto = account.customer.CustId;
    if (m->mailfrom.isEmpty())
        m->mailfrom = m_deskName;
    if (m->dt == 0)
        m->dt = NowDateTime();
    m->sendok = 0;
    m->state = 1;
    m_store->Put(TStateStore::TTable::Mails, QString::number(m->FId), account.customer.CustId, *m);
    // Raised after the mail is stored, so a listener can fetch it with TakeUndeliveredMails.
    emit MailsWaiting(account.customer.CustId);
}

void TDealingDesk::SendMail(const TMailItem &mail, const QStringList &custIds)
{
    // An empty id list sends to every account; ids match without regard to case.
    for (auto &[id, account] : m_accounts)
        if (custIds.isEmpty() || custIds.contains(account->customer.CustId, Qt::CaseInsensitive))
            addMail(*account, mail);
}

TPushes TDealingDesk::TakeUndeliveredMails(TAccount &account)
{
    QList<const TCollectionItemEx *> waiting;
    // Each waiting mail is marked sent and stored inside one transaction before it is handed over,
    // and all of them go out in a single Mail push.
    TStateStore::TTransaction transaction(*m_store);
    for (TMailItem *m : account.mails) {
        if (m->sendok != 0)
            continue;
        m->sendok = 1;
        m_store->Put(TStateStore::TTable::Mails, QString::number(m->FId), account.customer.CustId, *m);
        waiting.append(m);
    }
    // When nothing is waiting, no push is returned at all rather than an empty one.
    if (waiting.isEmpty())
        return {};
    return {pushOf(Mail, waiting)};
}

QString TDealingDesk::nextBillId(const TAccount &account)
{
    const TCompanyItem *company = FindCompany(account.customer.CompId);
    // Without a company or an OrderIdPrefix, the prefix is VT.
    QString prefix = company && !company->OrderIdPrefix.isEmpty() ? company->OrderIdPrefix : QStringLiteral("VT");
    // The receipt carries at most 11 characters of a bill number.
    prefix = prefix.left(3);
    // Three prefix characters and eight digits make at most 11, e.g. VT with counter 123 gives
    // VT00000123. The bill counter also numbers the close bill ids of closePosition.
    return prefix + QString::number(m_store->NextValue(QStringLiteral("bill"))).rightJustified(8, QLatin1Char('0'));
}

int TDealingDesk::nextRowId(const QString &counter)
{
    // The store's counter is narrowed to int for the row id fields.
    return int(m_store->NextValue(counter));
}

// ------------------------------------------------------------------ orders

TProductItem *TDealingDesk::tradableProduct(const TAccount &account, const QString &symbol, quint16 &resultId) const
{
    // Unknown products, and products the company may not trade, give InvalidProduct. A product not
    // in state 1, switched off or lacking either quote gives TradingStopped. resultId is written
    // only on failure.
    TProductItem *product = m_products.FindProduct(symbol.trimmed());
    if (!product || !m_compParams.CanTradeSymbol(account.customer.CompId, product->Symbol)) {
        resultId = InvalidProduct;
        return nullptr;
    }
    if (product->State != 1 || product->CanTrade == 0 || product->Bid <= 0 || product->Ask <= 0) {
        resultId = TradingStopped;
        return nullptr;
    }
    return product;
}

int TDealingDesk::unitSizeOf(const TAccount &account, const TProductItem &product) const
{
    // The account's lots times the product's DAmount, truncated to a whole number.
    return int(account.customer.UnitLots() * product.DAmount);
}

double TDealingDesk::freeMargin(TAccount &account)
{
    // Recalculated first so usblMrg reflects the latest prices and bills.
    account.customer.RecalcAccount(false);
    return account.customer.usblMrg;
}

TDeskResult TDealingDesk::OpenOrder(TAccount &account, const TCustBillItem &order)
{
    TDeskResult r;
    const QString custId = account.customer.CustId;
    auto refuse = [&](quint16 id, const QString &why) {
        return refusal(r, custId, QStringLiteral("order %1 %2").arg(PeerText(order.stype), PeerText(order.Symbol)), id, why);
    };
    // A request may act only on the account of the session.
    if (!sameId(order.CustId.trimmed(), custId))
        return refuse(InvalidAccount, QStringLiteral("order for account %1").arg(PeerText(order.CustId)));
    if (account.customer.bCanTrade != 1)
        return refuse(Refused, QStringLiteral("the account may not trade"));
    quint16 productError = 0;
    TProductItem *product = tradableProduct(account, order.Symbol, productError);
    if (!product)
        return refuse(productError, QStringLiteral("product not tradable"));
    // itype 0 is a sell and 1 a buy; any other side is refused.
    if (order.itype != 0 && order.itype != 1)
        return refuse(InvalidOrder, QStringLiteral("side %1").arg(order.itype));
    if (const QString why = orderValuesProblem(order); !why.isEmpty())
        return refuse(InvalidOrder, why);
    const bool sell = order.itype == 0;
    const int unitSize = unitSizeOf(account, *product);
    // Example: a unit size of 100000 and a quantity of 30000 give 3e9, above INT_MAX, so the order
    // is refused, since the amount is kept in an int.
    if (order.Qty <= 0 || order.Qty > m_maxOrderQty || unitSize <= 0 || qint64(order.Qty) * unitSize > INT_MAX)
        return refuse(InvalidQuantity, QStringLiteral("quantity %1").arg(order.Qty));
    const QString stype = order.stype.trimmed().toUpper();
    // ES and EL are pending orders, with ES the stop-entry kind passed to PendingPriceBound. MO is
    // a market order, and anything else is refused.
    const bool pending = stype == QLatin1String("ES") || stype == QLatin1String("EL");
    if (!pending && stype != QLatin1String("MO"))
        return refuse(UnknownTradeType, QStringLiteral("order type '%1'").arg(PeerText(order.stype)));

    const int digit = product->Digit;
    // A sell takes the bid and a buy the ask.
    const double market = sell ? product->Bid : product->Ask;
    const double stop = RoundTo(order.Stop, digit);
    const double limit = RoundTo(order.Limit, digit);
    double openPrice = market;
    if (!pending) {
        // An asked price of 0 accepts any market price. Otherwise the gap may be at most
        // m_priceTolerancePips × dUnit: with 3 pips of 0.0001, asking 1.2000 against a market of
        // 1.2004 is refused.
        if (order.OpenPrice > 0 && std::fabs(order.OpenPrice - market) > m_priceTolerancePips * product->dUnit + kPriceEpsilon)
            return refuse(PriceMoved, QStringLiteral("asked %1, market %2").arg(order.OpenPrice).arg(market));
        if (stop != 0 && !within(product->StopLimitBound(sell, true), stop))
            return refuse(InvalidOrder, QStringLiteral("stop %1 too close").arg(stop));
        if (limit != 0 && !within(product->StopLimitBound(sell, false), limit))
            return refuse(InvalidOrder, QStringLiteral("limit %1 too close").arg(limit));
    } else {
        if (m_params.GetParamBool(QStringLiteral("DisablePendBill"), false))
            return refuse(Refused, QStringLiteral("pending orders are switched off"));
        // A pending order's entry is the client's price rounded to the product's digits, and it
        // must lie on the correct side of the market for its kind.
        openPrice = RoundTo(order.OpenPrice, digit);
        if (openPrice <= 0 || !within(product->PendingPriceBound(sell, stype == QLatin1String("ES")), openPrice))
            return refuse(InvalidOrder, QStringLiteral("entry %1 against market %2").arg(order.OpenPrice).arg(market));
        if (const QString why = entryStopLimitProblem(*product, sell, openPrice, stop, limit); !why.isEmpty())
            return refuse(InvalidOrder, why);
    }

    const int amount = order.Qty * unitSize;
    const int leverage = qMax(1, account.customer.Leverage);
    const double margin = RoundTo(MarginEstimate(amount, leverage, *product), 2);
    // Commission is negative, a charge, and is taken only from market orders; a pending order pays
    // it when it fills. Example: Comm 5, amount 200000 and DAmount 100000 give -10.
    const double comm = pending ? 0 : -RoundTo(product->Comm * amount / product->DAmount, 2);
    // Pending orders need free margin only when they hold margin; the commission charge lowers the
    // free margin counted.
    if (!pending || account.customer.PendingUsesMargin) {
        if (freeMargin(account) + comm < margin - kPriceEpsilon)
            return refuse(InsufficientMargin, QStringLiteral("needs %1, free %2").arg(margin).arg(account.customer.usblMrg));
    }

    // One transaction for the numbers drawn and the bill written.
    TStateStore::TTransaction transaction(*m_store);
    TCustBillItem bill;
    bill.AlertAlias = order.AlertAlias;
    bill.AlertEmail = order.AlertEmail;
    bill.BillId = nextBillId(account);
    bill.FId = nextRowId(QStringLiteral("billrow"));
    bill.CustId = custId;
    bill.CompId = account.customer.CompId;
    bill.CustName = account.customer.FirstName;
    bill.Symbol = product->Symbol;
    bill.itype = order.itype;
    bill.stype = stype;
    bill.Qty = order.Qty;
    bill.UnitSize = unitSize;
    bill.Amount = amount;
    bill.dUnit = product->dUnit;
    bill.Leverage = leverage;
    bill.Stop = stop;
    bill.Limit = limit;
    bill.Comm = comm;
    bill.usedMrg = margin;
    bill.dtOpen = NowDateTime();
    bill.OpenPrice = openPrice;
    // Price records the market at the time of the order; State 2 makes a pending order and 1 an
    // open position.
    bill.Price = market;
    bill.State = pending ? 2 : 1;

    TCustBills &list = pending ? account.pending : account.open;
    TCustBillItem *added = list.Add();
    added->Assign(bill);
    // A pending order's ClosePrice shows the price it would fill at now, while a new position is
    // valued by its list.
    if (pending)
        added->ClosePrice = market; // the price it would fill at now
    else
        list.ValueBill(*added);
    // Saved after valuation so the stored bill carries its computed values.
    saveBill(*added);
    r.billId = added->BillId;
    r.price = added->OpenPrice;
    // The bill's push comes before the customer's, whose record is recalculated with the new bill
    // included.
    r.pushes.append(pushOf(pending ? PendingChanged : PositionsChanged, {added}));
    r.pushes.append(CustomerPush(account));
    WriteLog(QStringLiteral("desk: %1 %2 %3 %4 x%5 at %6 as %7")
                 .arg(custId, stype, sell ? QStringLiteral("sell") : QStringLiteral("buy"), product->Symbol)
                 .arg(order.Qty).arg(openPrice).arg(r.billId));
    return r;
}

void TDealingDesk::closePosition(TAccount &account, TCustBillItem &position, int qty, double price, const QString &reason,
                                 TDeskResult &out)
{
    // The caller holds a store transaction and passes 1 ≤ qty ≤ the open quantity. Example:
    // closing 2 of a buy with UnitSize 100000 opened at 1.2000, at 1.2050 with Rate 1, gives a
    // diff of 0.005 and a result of 1000. A product no longer listed closes at Rate 1.
    const TProductItem *product = m_products.FindProduct(position.Symbol);
    const int openQty = position.Qty - position.CloseQty;
    const int closedAmount = qty * position.UnitSize;
    const double diff = position.IsBuy() ? price - position.OpenPrice : position.OpenPrice - price;
    const double rate = product ? product->Rate : 1.0;
    const double pl = RoundTo(closedAmount * rate * diff, 2);
    // Commission, premium and margin are split in the ratio of the quantity closed to the quantity
    // still open: closing 1 of 2 with Comm -10 books -5 and leaves -5 on the position.
    const double share = double(qty) / openQty;
    const double commShare = RoundTo(position.Comm * share, 2);
    const double prmsShare = RoundTo(position.Prms * share, 2);

    TCustHistoryItem *h = account.history.Add();
    h->FID = nextRowId(QStringLiteral("history"));
    // The close gets its own bill id, from the same counter as new bills, and that id keys the
    // history row.
    h->CLOSEBILLID = nextBillId(account);
    h->OPENBILLID = position.BillId;
    h->AMOUNT = closedAmount;
    h->QTY = qty;
    h->UNITSIZE = position.UnitSize;
    h->CLOSEDT = NowDateTime();
    h->CLOSEPRICE = price;
    h->OPENDT = position.dtOpen;
    h->OPENPRICE = position.OpenPrice;
    h->Comm = commShare;
    h->Prms = prmsShare;
    h->MTMPL = pl;
    h->Netpl = RoundTo(pl + commShare + prmsShare, 2);
    // Pips are the price difference in dUnit steps, rounded: 0.005 over 0.0001 is 50.
    h->PIPS = position.dUnit > 0 ? int(RoundTo(diff / position.dUnit, 0)) : 0;
    h->CompId = position.CompId;
    h->CUSTID = position.CustId;
    h->CustName = position.CustName;
    h->DUNIT = position.dUnit;
    h->ITYPE = position.itype;
    h->LEVERAGE = position.Leverage;
    h->Limit = position.Limit;
    h->Stop = position.Stop;
    h->SYMBOL = position.Symbol;
    h->STATE = 1;
    m_store->Put(TStateStore::TTable::History, h->CLOSEBILLID, account.customer.CustId, *h);

    position.CloseQty += qty;
    position.CloseAmount += closedAmount;
    position.Comm = RoundTo(position.Comm - commShare, 2);
    position.Prms = RoundTo(position.Prms - prmsShare, 2);
    position.usedMrg = RoundTo(position.usedMrg * (1.0 - share), 2);
    position.ClosePrice = price;

    const QString note = reason.isEmpty() ? QStringLiteral("Close") : reason;
    // The balance is changed before each addFund so the fund row records the balance after it. The
    // PL row is written even for a zero result; the CF row only when commission plus premium is
    // not zero.
    account.customer.Balance = RoundTo(account.customer.Balance + pl, 2);
    addFund(account, QStringLiteral("PL"), pl, &position, note);
    if (commShare + prmsShare != 0) {
        account.customer.Balance = RoundTo(account.customer.Balance + commShare + prmsShare, 2);
        addFund(account, QStringLiteral("CF"), commShare + prmsShare, &position, note);
    }

    TCustBillItem notice;
    notice.Assign(position);
    // A fully closed position is removed from the store and the list; the notice was copied
    // beforehand because DeleteBill destroys the record that position refers to. A partial close
    // revalues and saves the remainder, then copies it again.
    if (position.CloseQty >= position.Qty) {
        notice.State = kStateClosed;
        m_store->Remove(TStateStore::TTable::Bills, position.BillId, account.customer.CustId);
        account.open.DeleteBill(position.BillId); // position is gone from here on
    } else {
        account.open.ValueBill(position);
        notice.Assign(position);
        saveBill(position);
    }
    saveCustomer(account);
    // The result names the close bill, not the position.
    out.billId = h->CLOSEBILLID;
    out.price = price;
    out.pushes.append(pushOf(PositionsChanged, {&notice}));
    out.pushes.append(pushOf(HistoryAdded, {h}));
    WriteLog(QStringLiteral("desk: %1 closed %2 of %3 at %4 (%5), result %6")
                 .arg(account.customer.CustId).arg(qty).arg(notice.BillId).arg(price).arg(note).arg(h->Netpl));
}

TDeskResult TDealingDesk::CloseOrder(TAccount &account, const TCustBillItem &request)
{
    TDeskResult r;
    const QString custId = account.customer.CustId;
    auto refuse = [&](quint16 id, const QString &why) {
        return refusal(r, custId, QStringLiteral("close of %1").arg(PeerText(request.RefBillId)), id, why);
    };
    if (!sameId(request.CustId.trimmed(), custId))
        return refuse(InvalidAccount, QStringLiteral("request for account %1").arg(PeerText(request.CustId)));
    // Only the close type CT is accepted here.
    if (request.stype.trimmed().toUpper() != QLatin1String("CT"))
        return refuse(UnknownTradeType, QStringLiteral("order type '%1'").arg(PeerText(request.stype)));
    if (request.RefBillId.trimmed().isEmpty())
        return refuse(BillIdEmpty, QStringLiteral("no position named"));
    if (const QString why = orderValuesProblem(request); !why.isEmpty())
        return refuse(InvalidOrder, why);
    TCustBillItem *position = account.open.FindBill(request.RefBillId.trimmed());
    // Naming a pending order gives InvalidOrder; a bill in neither list is taken as already
    // closed.
    if (!position)
        return refuse(account.pending.FindBill(request.RefBillId.trimmed()) ? InvalidOrder : AlreadyClosed,
                      QStringLiteral("no such open position"));
    const TProductItem *product = m_products.FindProduct(position->Symbol);
    if (!product || product->Bid <= 0 || product->Ask <= 0 || product->State != 1)
        return refuse(TradingStopped, QStringLiteral("no price for %1").arg(position->Symbol));
    const int openQty = position->Qty - position->CloseQty;
    if (request.Qty <= 0 || request.Qty > openQty)
        return refuse(InvalidQuantity, QStringLiteral("quantity %1 of %2 open").arg(request.Qty).arg(openQty));
    // The price the client saw: a close is refused, like an open, when the market has
    // moved too far from it.
    const double market = product->MarketPrice(position->IsBuy());
    if (request.ClosePrice > 0
        && std::fabs(request.ClosePrice - market) > m_priceTolerancePips * product->dUnit + kPriceEpsilon)
        return refuse(PriceMoved, QStringLiteral("asked %1, market %2").arg(request.ClosePrice).arg(market));
    TStateStore::TTransaction transaction(*m_store);
    // The close runs at the current market price, not at the asked one, which only has to be
    // within tolerance.
    closePosition(account, *position, request.Qty, market, QString(), r);
    r.pushes.append(CustomerPush(account));
    return r;
}

TDeskResult TDealingDesk::ModifyOrder(TAccount &account, const TCustBillItem &request)
{
    TDeskResult r;
    const QString custId = account.customer.CustId;
    auto refuse = [&](quint16 id, const QString &why) {
        return refusal(r, custId, QStringLiteral("change of %1").arg(PeerText(request.BillId)), id, why);
    };
    if (!sameId(request.CustId.trimmed(), custId))
        return refuse(InvalidAccount, QStringLiteral("request for account %1").arg(PeerText(request.CustId)));
    const QString billId = request.BillId.trimmed();
    if (billId.isEmpty())
        return refuse(BillIdEmpty, QStringLiteral("no bill named"));
    if (const QString why = orderValuesProblem(request); !why.isEmpty())
        return refuse(InvalidOrder, why);
    TCustBillItem *bill = account.open.FindBill(billId);
    // A bill not among the open positions is looked for among the pending orders, and pending
    // records which list it came from.
    const bool pending = !bill;
    if (!bill)
        bill = account.pending.FindBill(billId);
    if (!bill)
        return refuse(AlreadyCancelledOrFilled, QStringLiteral("no such bill"));
    const TProductItem *product = m_products.FindProduct(bill->Symbol);
    if (!product || product->Bid <= 0)
        return refuse(TradingStopped, QStringLiteral("no price for %1").arg(bill->Symbol));
    const bool sell = !bill->IsBuy();
    const int digit = product->Digit;
    const double stop = RoundTo(request.Stop, digit);
    const double limit = RoundTo(request.Limit, digit);
    double entry = bill->OpenPrice;
    if (!pending) {
        // A stop or limit that is unchanged skips the bound check, so it can be kept after the
        // market has moved close to it; 0 removes it.
        if (stop != 0 && !samePrice(stop, bill->Stop) && !within(product->StopLimitBound(sell, true), stop))
            return refuse(InvalidOrder, QStringLiteral("stop %1 too close").arg(stop));
        if (limit != 0 && !samePrice(limit, bill->Limit) && !within(product->StopLimitBound(sell, false), limit))
            return refuse(InvalidOrder, QStringLiteral("limit %1 too close").arg(limit));
    } else {
        // A pending order's entry changes only when a positive price is sent; an open position
        // keeps its OpenPrice whatever is sent.
        if (request.OpenPrice > 0)
            entry = RoundTo(request.OpenPrice, digit);
        if (!samePrice(entry, bill->OpenPrice) && !within(product->PendingPriceBound(sell, bill->stype == QLatin1String("ES")), entry))
            return refuse(InvalidOrder, QStringLiteral("entry %1 against market").arg(entry));
        // The distance rule is checked against the new entry, even when only the stop or limit
        // changed.
        if (const QString why = entryStopLimitProblem(*product, sell, entry, stop, limit); !why.isEmpty())
            return refuse(InvalidOrder, why);
    }
    bill->Stop = stop;
    bill->Limit = limit;
    bill->OpenPrice = entry;
    saveBill(*bill);
    r.billId = bill->BillId;
    r.price = bill->OpenPrice;
    r.pushes.append(pushOf(pending ? PendingChanged : PositionsChanged, {bill}));
    WriteLog(QStringLiteral("desk: %1 changed %2: entry %3 stop %4 limit %5").arg(custId, bill->BillId).arg(entry).arg(stop).arg(limit));
    return r;
}

void TDealingDesk::removePending(TAccount &account, const QString &billId, int state, TPushes &pushes)
{
    // A bill not in the pending list leaves everything untouched.
    TCustBillItem *order = account.pending.FindBill(billId);
    if (!order)
        return;
    TCustBillItem notice;
    notice.Assign(*order);
    // state tells the client why the order left its list: 1 when it filled, kStateCancelled when
    // it was cancelled.
    notice.State = state;
    m_store->Remove(TStateStore::TTable::Bills, billId, account.customer.CustId);
    account.pending.DeleteBill(billId);
    pushes.append(pushOf(PendingChanged, {&notice}));
}

TDeskResult TDealingDesk::CancelOrder(TAccount &account, const TCustBillItem &request)
{
    TDeskResult r;
    const QString custId = account.customer.CustId;
    auto refuse = [&](quint16 id, const QString &why) {
        return refusal(r, custId, QStringLiteral("cancel of %1").arg(PeerText(request.BillId)), id, why);
    };
    if (!sameId(request.CustId.trimmed(), custId))
        return refuse(InvalidAccount, QStringLiteral("request for account %1").arg(PeerText(request.CustId)));
    const QString billId = request.BillId.trimmed();
    if (billId.isEmpty())
        return refuse(BillIdEmpty, QStringLiteral("no bill named"));
    const TCustBillItem *order = account.pending.FindBill(billId);
    // An open position cannot be cancelled, only closed; a bill in neither list was already
    // cancelled or filled.
    if (!order)
        return refuse(account.open.FindBill(billId) ? CannotCancel : AlreadyCancelledOrFilled, QStringLiteral("not a pending order"));
    // Read before removePending, which deletes the order this pointer refers to.
    r.billId = order->BillId;
    r.price = order->OpenPrice;
    TStateStore::TTransaction transaction(*m_store);
    removePending(account, billId, kStateCancelled, r.pushes);
    r.pushes.append(CustomerPush(account));
    WriteLog(QStringLiteral("desk: %1 cancelled %2").arg(custId, billId));
    return r;
}

// ------------------------------------------------------------------ ticks

void TDealingDesk::fillPending(TAccount &account, TCustBillItem &order, double price, TPushes &pushes)
{
    const TProductItem *product = m_products.FindProduct(order.Symbol);
    if (!product)
        return;
    // Copied because removePending deletes the record that order refers to.
    const QString billId = order.BillId;
    const double margin = RoundTo(MarginEstimate(order.Amount, qMax(1, order.Leverage), *product), 2);
    const double comm = -RoundTo(product->Comm * order.Amount / product->DAmount, 2);
    // A pending order that already holds margin frees it when it becomes a position.
    const double held = account.customer.PendingUsesMargin ? order.usedMrg : 0;
    // Example: a free margin of 500, nothing held and a charge of -10 leave 490 against a margin
    // of 1000, so the order is cancelled and the client gets a mail and a notice.
    if (freeMargin(account) + held + comm < margin - kPriceEpsilon) {
        removePending(account, billId, kStateCancelled, pushes);
        const QString text = QStringLiteral("Pending order %1 was cancelled when its price was reached: insufficient margin.").arg(billId);
        TMailItem mail;
        mail.subject = QStringLiteral("Pending order %1 cancelled").arg(billId);
        mail.content = text;
        addMail(account, mail);
        pushes.append({Notice, Codec::ToCP936(text)});
        WriteLog(QStringLiteral("desk: %1 pending %2 cancelled at %3: insufficient margin").arg(account.customer.CustId, billId).arg(price));
        return;
    }
    TCustBillItem filled;
    filled.Assign(order);
    filled.State = 1;
    // Price keeps the entry that was asked for and OpenPrice takes the fill price; dtOpen,
    // commission and margin are those of the fill.
    filled.Price = order.OpenPrice; // the entry that was asked for
    filled.OpenPrice = price;
    filled.dtOpen = NowDateTime();
    filled.Comm = comm;
    filled.usedMrg = margin;
    // The order leaves the pending list before the position is added, so the client receives the
    // two pushes in that order.
    removePending(account, billId, 1, pushes);
    TCustBillItem *position = account.open.Add();
    position->Assign(filled);
    account.open.ValueBill(*position);
    saveBill(*position);
    pushes.append(pushOf(PositionsChanged, {position}));
    pushes.append({Notice, Codec::ToCP936(QStringLiteral("Order %1 filled at %2.").arg(billId).arg(price))});
    WriteLog(QStringLiteral("desk: %1 pending %2 filled at %3").arg(account.customer.CustId, billId).arg(price));
}

void TDealingDesk::applyTickTo(TAccount &account, const TTickRecord &tick, const QString &symbol)
{
    bool positionsMoved = false, unused = false;
    // Both lists take the tick's prices, but only the open positions' flag is used, to decide on
    // the risk check below.
    account.open.UpdateTick(tick, positionsMoved);
    account.pending.UpdateTick(tick, unused);
    const TProductItem *product = m_products.FindProduct(symbol);
    if (!product || product->Bid <= 0 || product->Ask <= 0)
        return;

    TDeskResult events;
    // The transaction is opened only when the first fill or close happens, so a tick that changes
    // nothing opens none.
    std::optional<TStateStore::TTransaction> transaction;
    auto inTransaction = [&] {
        if (!transaction)
            transaction.emplace(*m_store);
    };

    const TTickSymbol ticked(tick);
    // Bill ids are collected first and acted on afterwards, because filling and closing change the
    // lists being walked.
    QStringList toFill;
    for (const TCustBillItem *order : account.pending) {
        if (!ticked.Matches(order->Symbol, order->SymbolKey()))
            continue;
        const bool buy = order->IsBuy();
        const double price = product->MarketPrice(!buy);
        const bool stopEntry = order->stype == QLatin1String("ES");
        // A buy stop-entry fills when the price rises to the entry, and a buy limit-entry when it
        // falls to it; a sell works the other way round.
        const bool reached = buy ? (stopEntry ? price >= order->OpenPrice : price <= order->OpenPrice)
                                 : (stopEntry ? price <= order->OpenPrice : price >= order->OpenPrice);
        if (reached)
            toFill.append(order->BillId);
    }
    for (const QString &billId : toFill) {
        // Looked up again by id, since the list changed with each earlier fill.
        if (TCustBillItem *order = account.pending.FindBill(billId)) {
            inTransaction();
            fillPending(account, *order, product->MarketPrice(!order->IsBuy()), events.pushes);
        }
    }

    struct TTrigger { QString billId; QString reason; };
    QList<TTrigger> triggers;
    for (const TCustBillItem *position : account.open) {
        if (!ticked.Matches(position->Symbol, position->SymbolKey()))
            continue;
        const double price = product->MarketPrice(position->IsBuy());
        const bool buy = position->IsBuy();
        // The stop is checked before the limit, and each position triggers at most once per tick.
        if (position->Stop > 0 && (buy ? price <= position->Stop : price >= position->Stop))
            triggers.append({position->BillId, QStringLiteral("Stop")});
        else if (position->Limit > 0 && (buy ? price >= position->Limit : price <= position->Limit))
            triggers.append({position->BillId, QStringLiteral("Limit")});
    }
    for (const TTrigger &t : triggers) {
        TCustBillItem *position = account.open.FindBill(t.billId);
        if (!position)
            continue;
        inTransaction();
        const double price = product->MarketPrice(position->IsBuy());
        // The whole remaining quantity closes at the current market price.
        closePosition(account, *position, position->Qty - position->CloseQty, price, t.reason, events);
        events.pushes.append({Notice, Codec::ToCP936(QStringLiteral("%1 of %2 reached: closed at %3.").arg(t.reason, t.billId).arg(price))});
    }

    // Forced liquidation when the risk ratio falls below the company's level.
    if (positionsMoved && account.open.Count() > 0) {
        // Incremental while only prices moved; a full recalculation after a close above.
        account.customer.RecalcIfChanged(tick);
        const double ratio = account.customer.RiskRatio();
        const int level = ForceSellLevel(m_params);
        // A ratio of 0 does not trigger. Example: a level of 30 and a ratio of 25 close every
        // position whose product still has a bid.
        if (ratio != 0 && ratio < level) {
            inTransaction();
            QStringList ids;
            // The ids are copied because each close deletes the position from account.open.
            for (const TCustBillItem *position : account.open)
                ids.append(position->BillId);
            for (const QString &billId : ids) {
                TCustBillItem *position = account.open.FindBill(billId);
                const TProductItem *p = position ? m_products.FindProduct(position->Symbol) : nullptr;
                if (!position || !p || p->Bid <= 0)
                    continue;
                closePosition(account, *position, position->Qty - position->CloseQty, p->MarketPrice(position->IsBuy()),
                              QStringLiteral("Forced liquidation"), events);
            }
            const QString text = QStringLiteral("The risk ratio of account %1 fell to %2%, below %3%: its positions were closed.")
                                     .arg(account.customer.CustId, RiskRatioText(ratio))
                                     .arg(level);
            TMailItem mail;
            mail.subject = QStringLiteral("Forced liquidation");
            mail.content = text;
            addMail(account, mail);
            events.pushes.append({Notice, Codec::ToCP936(text)});
        }
    }
    // A tick with no event sends nothing; otherwise the customer's record ends the pushes.
    if (events.pushes.isEmpty())
        return;
    events.pushes.append(CustomerPush(account));
    // Ends the transaction before the signal, so listeners run outside it.
    transaction.reset();
    emit AccountPushes(account.customer.CustId, events.pushes);
}

void TDealingDesk::ApplyTick(const TTickRecord &tick)
{
    bool changed = false;
    // Products are revalued first, and a tick that changes no product reaches no account.
    m_products.UpdateTick(tick, changed);
    if (!changed)
        return;
    const QString symbol = TTickSymbol::Text(tick);
    // Only accounts holding positions or pending orders are visited.
    for (auto &[key, account] : m_accounts)
        if (account->open.Count() > 0 || account->pending.Count() > 0)
            applyTickTo(*account, tick, symbol);
}
