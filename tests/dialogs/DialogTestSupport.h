#pragma once
// Shared pieces of the dialog tests: a scripted trading peer that takes orders and
// answers with receipts the test chooses, recording message boxes, typing prices.
#include "dialogs/PriceEdit.h"
#include "foundation/ToolsUtils.h"
#include "net/TradingProtocol.h"
#include "records/CustBills.h"
#include "support/DeskFixture.h"
#include "support/TradingPeer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace dialogtest {

// The message boxes, recorded instead of shown; questions get the set answer.
struct TBoxes
{
    static inline QStringList infos, questions;
    static inline bool answer = true;
    static void Install()
    {
        infos.clear();
        questions.clear();
        answer = true;
        SetDialogHooks([](void *, const QString &t) { infos << t; }, [](void *, const QString &t) {
            questions << t;
            return answer;
        });
    }
};

// The order dialogs' desk: offline with EUR/USD (1.2000/1.2003, 4 digits, stop 10,
// limit 15, hang 20 pips), the message boxes recorded.
class TOrderDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TBoxes::Install();
        desk.AddProduct({"EURUSD", 1.2000, 1.2003, 4, 0.0001, 10, 15, 20, 1, 100000, "EUR/USD"});
    }

    testsupport::OfflineDesk desk;
};

// A peer that logs everyone in and keeps the order requests it gets. Open and close
// orders are answered at once with the next scripted receipt, or held when there is none;
// changes and deletions are answered with accepted unless `refuseChanges` is set.
class TOrderPeer
{
public:
    TOrderPeer()
        : peer([this](testsupport::TradingPeer &p, const testsupport::TradingPeer::Received &m) { handle(p, m); })
    {
    }

    struct TScripted
    {
        qint16 code;
        QByteArray body;
    };
    QList<TScripted> receipts;       // pushed for the next open/close orders, in turn
    QList<QByteArray> opens, closes, modifies, cancels;
    quint16 refuseChanges = 0;       // a result id: changes and deletions are refused with it

    static TScripted Receipt(qint16 code, const QString &billId, double price, quint16 status = trade::kStatusDone,
                             quint16 resultId = 0)
    {
        return {code, trade::BuildReceipt(billId, price, status, resultId)};
    }
    // Pushes a receipt now (a late or odd one).
    void Push(const TScripted &r) { peer.Send(0, r.code, r.body); }

    static TCustBillItem Decode(const QByteArray &body)
    {
        TCustBillItem bill;
        trade::DecodeRecord(body, bill);
        return bill;
    }

    testsupport::TradingPeer peer;

private:
    void handle(testsupport::TradingPeer &p, const testsupport::TradingPeer::Received &m)
    {
        switch (m.code) {
        case trade::Login:
            p.Send(m.client, m.tag, trade::LoggedIn, {});
            break;
        case trade::OpenOrder:
        case trade::CloseOrder:
            (m.code == trade::OpenOrder ? opens : closes) << m.body;
            if (!receipts.isEmpty()) {
                const TScripted r = receipts.takeFirst();
                p.Send(m.client, 0, r.code, r.body);
            }
            break;
        case trade::ModifyOrder:
        case trade::CancelOrder: {
            (m.code == trade::ModifyOrder ? modifies : cancels) << m.body;
            const TCustBillItem bill = Decode(m.body);
            p.Send(m.client, m.tag, trade::Accepted,
                   trade::BuildReceipt(bill.BillId, bill.OpenPrice, refuseChanges ? trade::kStatusRefused : trade::kStatusDone,
                                       refuseChanges));
            break;
        }
        default:
            break;
        }
    }
};

// Types a price into a field as a person does (select, type, leave the field).
inline void TypePrice(TPriceEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    edit->interpretText();
}

// A dialog's widget by its object name (the test fails when there is none).
template <class T> T *Child(QWidget &dialog, const char *name)
{
    T *c = dialog.findChild<T *>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// The texts of a choice list, in order.
inline QStringList Items(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

inline void Click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace dialogtest
