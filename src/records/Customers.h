#pragma once
// The logged-in trading account: identity, permissions, leverage and money figures.
// The figures that depend on open positions are recomputed by the valuation
// (RecalcAccount and friends, Valuation.cpp).
#include "foundation/Records.h"
#include "records/DoubleDouble.h"
#include "records/ExactSum.h"
#include "records/ReportColumns.h"

class TCustBills;

class TCustomerItem : public TCollectionDBItem
{
    VANTREL_RECORD(TCustomerItem, TCollectionDBItem)
public:
    QString Address;
    int Amount = 0;
    QString Area;
    double Balance = 0;
    QString BankCode;
    QString BankName;
    int bCanFund = 0;
    int bCanTrade = 0;
    int bOnline = 0;
    QString Checksum;
    double Comm = 0;
    double CommScale = 0;
    QString CompId;
    QString Currency;
    QString CustId;
    int DefaultQty = 0;
    double dtLogin = 0;
    double dtLogout = 0;
    double dtOpen = 0;
    QString Email;
    double Equity = 0;
    QString Fax;
    QString FirstName;
    int iCustId = 0;
    QString IDCard;
    QString IPLogin;
    int itype = 0;
    QString LastName;
    int Leverage = 0;
    double MC = 0;
    double MinMC = 0;
    double Mnmt = 0;
    double MnmtScale = 0;
    QString Mobile;
    double MTMpl = 0;
    double Netpl = 0;
    int OpenTrades = 0;
    QString password;
    double Prms = 0;
    int Qty = 0;
    int reserved_1 = 0;
    int reserved_2 = 0;
    QString reserved_3;
    QString reserved_4;
    double reserved_5 = 0;
    double reserved_6 = 0;
    QString Sale;
    int State = 0;
    QString Tel;
    int UnitSize = 0;
    double usblMrg = 0;
    double usblMrgScale = 0;
    double usedMrg = 0;
    double usedMrgScale = 0;

    // Not published. The bill lists (not owned), set by the controller.
    TCustBills *OpenBills = nullptr;
    TCustBills *PendBills = nullptr;
    // Set when the system parameter PendBillUseMrg is 1: pending orders count in the margin.
    bool PendingUsesMargin = false;
    // Cleared by RecalcIfChanged at its start, set by RecalcAccount when it stored new
    // figures; the account information dialog reads it on every tick.
    bool Recalculated = false;

    // Recomputes the position-dependent figures from the two bill lists.
    void RecalcAccount(bool includePending);
    // Recomputes when either bill list reported a change for the tick.
    void RecalcIfChanged(const TTickRecord &tick);
    // Equity in percent of the margin in use (0 without margin in use).
    virtual double RiskRatio() const;
    // UnitSize / 100000.
    double UnitLots() const { return UnitSize / 100000.0; }

private:
    // The sums of the last full recalculation and what they were taken from. Ticks change
    // only the positions' MTMpl, so while the lists are otherwise unchanged a tick updates
    // the floating total from the prices it noted for its symbol, without reading a bill.
    //
    // The positions of one symbol (a slot of the open list) are summed once per full
    // recalculation: amounts and amount x opening price per side, kept to about 106 bits.
    // Their floating result at bid B, ask A and rate R is then
    //   R x ((B x buy amounts - buy costs) + (sell costs - A x sell amounts)),
    // the sum of the positions' own results up to the rounding of each. The account's
    // total is the exact sum of the symbols' results, so the running total equals a full
    // recalculation bit for bit. A symbol that has no noted prices yet (no tick since the
    // positions came) counts with the positions' received MTMpl.
    struct TSymbolPositions
    {
        bool used = false;
        qint64 buyAmount = 0, sellAmount = 0;
        TDoubleDouble buyCost, sellCost;
        double received = 0; // sum of the positions' MTMpl, for a symbol without prices
        double result = 0;   // what the symbol adds to the floating total now
    };
    struct TAccountSums
    {
        bool valid = false;
        const TCustBills *open = nullptr, *pending = nullptr;
        quint64 openGeneration = 0, pendingGeneration = 0, nextRepriced = 0;
        int openCount = 0, pendingCount = 0;
        QString custId;
        bool pendingIncluded = false;
        qint64 qty = 0, amount = 0;
        double usedMrg = 0, comm = 0, prms = 0;
        std::vector<TSymbolPositions> symbols; // by price slot of the open list
        TExactSum mtm;
        int count = 0;
    };
    bool sumsStillHold() const;
    void takeRepricing();
    static double symbolResult(const TSymbolPositions &p, const TCustBills &open, int slot);
    void storeFigures();

    TAccountSums m_sums;
};

class TCustomers : public TCollectionOf<TCustomerItem>
{
public:
    const char *ClassName() const override { return "TCustomers"; }
    // Columns of the report dataset "DBCustomer".
    static const TReportColumns &ReportColumns();
};
