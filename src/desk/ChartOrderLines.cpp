/*
 * Puts the account's open positions, pending orders and unfired price alerts on every visible
 * chart as price lines, and turns drags, right clicks and chart requests on those lines into order
 * changes, menu commands and new alerts. Refresh walks the chart manager's sheets, binds each
 * chart's signals once, and rebuilds each visible chart's lines through appendLines. Each line
 * gets a lasting integer id from a key made of a kind letter and a bill or alert id; m_ids keeps
 * the key-to-id map and m_refs maps the id back to a TLineRef, so chart signals need only carry
 * the id. Per-bill label texts and line ids are cached in m_labels, and m_held pins a dragged line
 * at its new price while its change is asked about and sent.
 */
#include "ChartOrderLines.h"

#include "app/AppDM.h"
#include "app/TradingTools.h"
#include "chart/GP.h"
#include "chart/PriceLines.h"
#include "chart/QXChartXMng.h"
#include "chart/StockChart.h"
#include "dialogs/OrderPendDlg.h"
#include "dialogs/OrderSellDlg.h"
#include "foundation/Log.h"
#include "foundation/ToolsUtils.h"
#include "trading/PriceAlerts.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <algorithm>
#include <cmath>

using vantrel::chart::TGP;
using vantrel::chart::TPriceLine;
using vantrel::chart::TQXChartXMng;

namespace {

// The resource group under which text() looks up this class's translatable strings.
const char *const kGroup = "TChartOrderLines";

// Colours by kind, readable on the chart's black background.
const QColor kOpenColor{70, 150, 255};
const QColor kStopColor{230, 60, 60};
const QColor kLimitColor{40, 190, 80};
const QColor kEntryColor{255, 165, 0};
const QColor kAlertColor{230, 210, 60};

// The digit count is clamped to 0..10 before it becomes QString::number's precision. For example,
// digits 5 turn 1.2345678 into "1.23457", and digits -1 print no decimals.
QString priceText(double price, int digits) { return QString::number(price, 'f', std::clamp(digits, 0, 10)); }

} // namespace

// The chart manager is the QObject parent, so this object is deleted with it. m_charts is still a
// QPointer because Refresh and symbolOf check it before use.
TChartOrderLines::TChartOrderLines(TAppDM &dm, TTradingTools &tools, TQXChartXMng &charts, QWidget *window)
    : QObject(&charts)
    , m_dm(dm)
    , m_tools(tools)
    , m_charts(&charts)
    , m_window(window)
{
    m_timer.setInterval(kRefreshMs);
    // The timer does not rebuild directly: RequestRefresh defers the work to the desk's refresh
    // beat, which arrives through OnRefreshBeat and calls Refresh.
    connect(&m_timer, &QTimer::timeout, this, [this] { RequestRefresh(); });
    m_timer.start();
    // A chart that comes into view shows its lines at once.
    connect(&charts, &TQXChartXMng::currentChanged, this, &TChartOrderLines::Refresh);
    connect(&tools.Alerts(), &TPriceAlerts::Changed, this, &TChartOrderLines::Refresh);
    connect(&tools, &TTradingTools::OneClickChanged, this, &TChartOrderLines::Refresh);
    // The first fill is done here, so lines show without waiting a whole kRefreshMs.
    Refresh();
}

TChartOrderLines::~TChartOrderLines() = default;

// Refreshes at once, so every visible chart's buy/sell box shows or hides with the new handler. An
// empty handler hides the boxes.
void TChartOrderLines::SetOneClickHandler(std::function<void(const QString &, bool)> handler)
{
    m_oneClick = std::move(handler);
    Refresh();
}

// Looks the key up in the kGroup resource group and falls back to the built-in default text.
QString TChartOrderLines::text(const char *key, const char *defaultText) const
{
    return m_dm.Resources.GetText(QLatin1String(kGroup), QLatin1String(key), QString::fromUtf8(defaultText));
}

// Every message is kept for LastMessage, logged and emitted as Said. When box is true it is also
// shown in a dialog over the window; m_window is a QPointer, so it is null if the window is gone.
void TChartOrderLines::say(const QString &message, bool box)
{
    m_lastMessage = message;
    WriteLog(QStringLiteral("chart order lines: %1").arg(message));
    emit Said(message);
    if (box)
        ShowInfo(m_window.data(), message);
}

// Ids that did not come from idFor give nullopt. The move and menu handlers then treat the line as
// standing for nothing.
std::optional<TChartOrderLines::TLineRef> TChartOrderLines::Line(int id) const
{
    const auto it = m_refs.constFind(id);
    if (it == m_refs.constEnd())
        return std::nullopt;
    return *it;
}

namespace {

// The key of a line of a kind: its kind's letter and the bill (or alert) id.
QString OrderLineKey(int kind, const QString &billId)
{
    // The letters follow the TKind order, so kind must be a TKind value from 0 to 4. For example,
    // Stop with bill "B7" gives the key "S:B7".
    static const char kKinds[] = {'O', 'S', 'L', 'E', 'A'};
    return QLatin1Char(kKinds[kind]) + (QLatin1Char(':') + billId);
}

} // namespace

// Returns 0 when no line of that kind was ever made for the bill. Ids start at 1, so 0 never names
// a line.
int TChartOrderLines::LineId(TKind kind, const QString &billId) const
{
    return m_ids.value(OrderLineKey(int(kind), billId), 0);
}

// Alert keys use the decimal alert id, so alert 12 is looked up as "A:12".
int TChartOrderLines::AlertLineId(int alertId) const
{
    return m_ids.value(OrderLineKey(int(TKind::Alert), QString::number(alertId)), 0);
}

// operator[] inserts 0 for a new key, and 0 marks the key as unassigned. The next id is then taken
// and kept for that key for this object's life, so a line keeps its id across rebuilds. For
// example, key X gets 1, key Y gets 2, and X asked again still gets 1. The ref is overwritten on
// every call, so it follows the latest caller.
int TChartOrderLines::idFor(const QString &key, const TLineRef &ref)
{
    int &id = m_ids[key];
    if (id == 0)
        id = m_nextId++;
    m_refs[id] = ref;
    return id;
}

// Returns the symbol of the sheet whose frame holds this chart. It is empty when the manager is
// gone or no sheet holds the chart.
QString TChartOrderLines::symbolOf(const TGP *chart) const
{
    if (!m_charts)
        return {};
    for (int i = 0; i < m_charts->count(); ++i)
        if (const auto *sheet = m_charts->Sheet(i); sheet && sheet->Frame() && sheet->Frame()->Chart == chart)
            return sheet->Frame()->Symbol();
    return {};
}

// Refresh calls bind for every chart on every pass, and m_bound keeps the signals from being
// connected twice. The destroyed hook drops the pointer, so a later chart at the same address is
// bound afresh.
void TChartOrderLines::bind(TGP *chart)
{
    if (m_bound.contains(chart))
        return;
    m_bound.insert(chart);
    connect(chart, &QObject::destroyed, this, [this, chart] { m_bound.remove(chart); });
    connect(chart, &TGP::PriceLineMoved, this,
            [this, chart](int id, double oldPrice, double newPrice) { lineMoved(chart, id, oldPrice, newPrice); });
    connect(chart, &TGP::PriceLineMenu, this, [this, chart](int id, const QPoint &pos) { lineMenu(chart, id, pos); });
    connect(chart, &TGP::AlertWanted, this, [this, chart](double price) { alertWanted(chart, price); });
    // A click trades only while a handler is set, one-click trading is on and the chart has a
    // symbol. These are the same conditions under which refreshChart shows the box.
    connect(chart, &TGP::TradeBoxClicked, this, [this, chart](bool buy) {
        const QString symbol = symbolOf(chart);
        if (m_oneClick && m_tools.OneClick() && !symbol.isEmpty())
            m_oneClick(symbol, buy);
    });
}

void TChartOrderLines::Refresh()
{
    if (!m_charts)
        return;
    // True on the first pass, then once kValueRefreshMs has passed since the last take. With
    // passes every 300 ms, profits are taken at 0 and 1200 ms (900 < 1000 at the fourth pass), so
    // about every fourth pass.
    m_takeValues = !m_valueClock.isValid() || m_valueClock.elapsed() >= kValueRefreshMs;
    if (m_takeValues)
        m_valueClock.start();
    for (int i = 0; i < m_charts->count(); ++i) {
        const auto *sheet = m_charts->Sheet(i);
        if (!sheet || !sheet->Frame())
            continue;
        TGP *chart = sheet->Frame()->Chart;
        // Hidden charts are still bound, so their drags and menus are wired before they first come
        // into view.
        bind(chart);
        // Charts out of view are brought up to date when they come into view.
        if (!chart->isVisible())
            continue;
        refreshChart(*chart, sheet->Frame()->Symbol());
    }
}

// Replaces the chart's whole line list. A chart without a symbol gets an empty list, which clears
// any lines it showed before.
void TChartOrderLines::refreshChart(TGP &chart, const QString &symbol)
{
    std::vector<TPriceLine> lines;
    if (!symbol.isEmpty())
        appendLines(lines, symbol);
    chart.SetPriceLines(std::move(lines));
    // The box shows only with a symbol, a one-click handler and one-click trading switched on.
    const bool box = !symbol.isEmpty() && m_oneClick && m_tools.OneClick();
    // Before the chart's first tick the box shows the prices the trade buttons show.
    if (const TProductItem *product = box && !(chart.LastTick().Bid > 0) ? m_dm.Products.FindProduct(symbol) : nullptr) {
        TTickRecord prices{};
        prices.Bid = product->Bid;
        prices.Ask = product->Ask;
        chart.SetLastTick(prices);
    }
    chart.SetTradeBoxShown(box);
}

// Order lines come first: open positions, then pending orders. Unfired alerts follow. All are
// matched to the symbol without regard to case.
void TChartOrderLines::appendLines(std::vector<TPriceLine> &lines, const QString &symbol)
{
    const TProductItem *product = m_dm.Products.FindProduct(symbol);
    // In this method the digit count is used only for the alert labels' levels.
    const int digits = DigitsOf(product);
    const auto add = [&](int id, double price, const QColor &color, const QString &label, bool draggable, bool dashed,
                         const QString &value = QString()) {
        TPriceLine line;
        line.Id = id;
        // A line listed in m_held stays at its dragged price instead of the order's price until
        // lineMoved removes the entry.
        line.Price = m_held.value(line.Id, price);
        line.Color = color;
        line.Label = label;
        line.Value = value;
        line.Draggable = draggable;
        line.Dashed = dashed;
        lines.push_back(std::move(line));
    };
    const QString stopText = text("Stop", "止损"), limitText = text("Limit", "止盈");
    const QString lotsText = text("Lots", "手");
    // Walks one bill collection while holding its lock. pending selects entry lines for pending
    // orders or open lines for positions, and marks the TLineRefs it makes.
    const auto orderLines = [&](TCustBills &bills, bool pending) {
        TCollectionLock lock(bills);
        for (int i = 0; i < bills.Count(); ++i) {
            const TCustBillItem &bill = *bills.Items(i);
            if (bill.Symbol.compare(symbol, Qt::CaseInsensitive) != 0)
                continue;
            const QString id = bill.BillId;
            // The fixed part of the labels, made again only when the order changes.
            TLabels &texts = m_labels[id];
            // The texts are rebuilt when the amount, itype or stype changes. They are also built
            // the first time a bill is seen, when Main is still empty.
            if (texts.Amount != bill.Amount || texts.Type != bill.itype || texts.Kind != bill.stype || texts.Main.isEmpty()) {
                const QString side = m_dm.Resources.GetText(QString(), bill.OrderKindTextName(), bill.OrderKindTextName());
                const QString lots =
                    FormatAmount(2, false, QString(), m_dm.Products.LotsFromAmount(bill.Symbol, bill.Amount));
                // Main reads "#<id> <side> <lots> <lots word>". Value is cleared here, so the
                // profit is taken again below on the same pass.
                texts = {bill.Amount, bill.itype, bill.stype, QStringLiteral("#%1 %2 %3 %4").arg(id, side, lots, lotsText),
                         QStringLiteral("#%1 %2").arg(id, stopText), QStringLiteral("#%1 %2").arg(id, limitText), QString()};
            }
            const QString &main = texts.Main;
            // A position's floating profit goes in the label's live value, taken afresh at
            // most every kValueRefreshMs (each new value repaints the label column).
            if (!pending && (m_takeValues || texts.Value.isEmpty()))
                texts.Value = (bill.MTMpl > 0 ? QStringLiteral("+") : QString()) + FormatAmount(2, false, QString(), bill.MTMpl);
            // Pending orders have no floating profit, so their entry line shows no value.
            const QString profit = pending ? QString() : texts.Value;
            // A line's id is looked up by its key once (again when a pending order became a position).
            if (texts.Pending != pending) {
                // Zeroing the cached ids makes lineId call idFor again with the new kind. An order
                // that became a position gets its 'O' key in place of 'E', and its stop and limit
                // refs get Pending false.
                std::fill(std::begin(texts.Ids), std::end(texts.Ids), 0);
                texts.Pending = pending;
            }
            // Slot 0 holds the open or entry line, slot 1 the stop line and slot 2 the limit line.
            const auto lineId = [&](int slot, TKind kind) {
                int &lineId = texts.Ids[slot];
                if (lineId == 0)
                    lineId = idFor(OrderLineKey(int(kind), id), {kind, id, pending, 0});
                return lineId;
            };
            // Prices of zero or below draw no line. The entry line of a pending order can be
            // dragged; a position's open line cannot, since draggable is pending.
            if (bill.OpenPrice > 0)
                add(lineId(0, pending ? TKind::Entry : TKind::Open), bill.OpenPrice, pending ? kEntryColor : kOpenColor,
                    main, pending, false, profit);
            if (bill.Stop > 0)
                add(lineId(1, TKind::Stop), bill.Stop, kStopColor, texts.Stop, true, false);
            if (bill.Limit > 0)
                add(lineId(2, TKind::Limit), bill.Limit, kLimitColor, texts.Limit, true, false);
        }
    };
    orderLines(m_dm.OpenBills, false);
    orderLines(m_dm.PendBills, true);
    const QString alertText = text("Alert", "提醒");
    const QString bidText = m_dm.Resources.GetText(QString(), QStringLiteral("Bid"), QStringLiteral("卖价"));
    const QString askText = m_dm.Resources.GetText(QString(), QStringLiteral("Ask"), QStringLiteral("买价"));
    for (const TPriceAlert &alert : m_tools.Alerts().Alerts()) {
        if (alert.Fired || alert.Symbol.compare(symbol, Qt::CaseInsensitive) != 0)
            continue;
        // The label is the alert word, the bid or ask name, ≥ or ≤, and the level at the product's
        // digits. It is followed by at most 24 characters of the note.
        QString label = alertText + QLatin1Char(' ') + (alert.Price == TAlertPrice::Bid ? bidText : askText) +
                        (alert.Direction == TAlertDirection::Above ? QStringLiteral(" ≥ ") : QStringLiteral(" ≤ ")) +
                        priceText(alert.Level, digits);
        if (!alert.Note.isEmpty())
            label += QLatin1Char(' ') + alert.Note.left(24);
        TLineRef ref;
        ref.Kind = TKind::Alert;
        ref.AlertId = alert.Id;
        // An alert at a level of zero or below gets neither a line nor an id.
        if (alert.Level > 0)
            add(idFor(OrderLineKey(int(TKind::Alert), QString::number(alert.Id)), ref), alert.Level, kAlertColor, label,
                true, true);
    }
}

// Alert lines move their alert. Stop, limit and entry lines go through moveOrderLine. Open lines
// and unknown ids fall straight to the final Refresh, which puts them back where the account has
// them.
void TChartOrderLines::lineMoved(TGP *chart, int id, double oldPrice, double newPrice)
{
    const std::optional<TLineRef> ref = Line(id);
    if (ref && ref->Kind == TKind::Alert) {
        QString msg;
        if (!m_tools.Alerts().MoveLevel(ref->AlertId, newPrice, msg))
            say(msg, true);
        else
            say(text("AlertMoved", "提醒已移到 %1").arg(priceText(newPrice, chart->Digits())), false);
    } else if (ref && ref->Kind != TKind::Open) {
        // The question and the answer run the event loop: the desk may go meanwhile.
        QPointer<TChartOrderLines> self(this);
        // The hold is set before the question, so any refresh that runs while the dialog is open
        // keeps the line at its new price.
        m_held.insert(id, newPrice);
        moveOrderLine(*ref, oldPrice, newPrice);
        // If this object was deleted while the dialogs ran, it returns without touching its
        // members.
        if (!self)
            return;
        m_held.remove(id);
    }
    // The lines as the account has them now: a refused or cancelled move goes back.
    Refresh();
}

// Looks in the pending list or the open list, as the ref says. The result is null when the bill
// has gone.
TCustBillItem *TChartOrderLines::billOf(const TLineRef &ref) const
{
    return ref.Pending ? m_dm.PendBills.FindBill(ref.BillId) : m_dm.OpenBills.FindBill(ref.BillId);
}

void TChartOrderLines::moveOrderLine(const TLineRef &ref, double oldPrice, double newPrice)
{
    TCustBillItem *bill = billOf(ref);
    const TProductItem *product = bill ? m_dm.Products.FindProduct(bill->Symbol) : nullptr;
    if (!bill || !product) {
        say(text("BillGone", "订单 #%1 已不存在.").arg(ref.BillId), true);
        return;
    }
    const int digits = product->Digit;
    // One pip is the product's dUnit when positive, else 10^-digits; for example, digits 5 give
    // 0.00001.
    const double unit = product->dUnit > 0 ? product->dUnit : std::pow(10.0, -digits);
    // Only the dragged field takes the new price. The other fields keep the bill's values, and
    // entry stays 0 unless the entry line moved.
    const double stop = ref.Kind == TKind::Stop ? newPrice : bill->Stop;
    const double limit = ref.Kind == TKind::Limit ? newPrice : bill->Limit;
    const double entry = ref.Kind == TKind::Entry ? newPrice : 0;

    // The request and its checks are the order dialogs' own.
    TCustBillItem change;
    QString msg;
    bool built = false;
    // The dialogs are only constructed, not shown. They prepare the bill and build the change with
    // their own checks.
    if (ref.Pending) {
        TfrmOrderPendDlg dialog(m_dm, m_window);
        built = dialog.PreparePendingOrder(ref.BillId, &msg) && dialog.BuildChange(entry, stop, limit, change, msg);
    } else {
        TfrmOrderSellDlg dialog(m_dm, m_window);
        built = dialog.PrepareStopLimit(ref.BillId) && dialog.BuildStopLimitChange(stop, limit, change, msg);
    }
    // A failure with an empty message reports nothing.
    if (!built) {
        if (!msg.isEmpty())
            say(text("ChangeRefused", "修改 #%1 未发送: %2").arg(ref.BillId, msg), true);
        return;
    }
    // The trading refusal is checked after the request is built and before the trader is asked.
    if (const QString refusal = m_dm.TradingRefusal(); !refusal.isEmpty()) {
        say(refusal, true);
        return;
    }

    const QString whatText = ref.Kind == TKind::Stop    ? text("Stop", "止损")
                             : ref.Kind == TKind::Limit ? text("Limit", "止盈")
                                                        : text("Entry", "委托价");
    // The price the order would close (a position) or open (a pending order) at.
    const double market = product->MarketPrice(ref.Pending ? !bill->IsBuy() : bill->IsBuy());
    // Distances are given in pips to one decimal. For example, with a unit of 0.0001, a move from
    // 1.1000 to 1.1025 gives "25.0".
    const auto pips = [&](double d) { return QString::number(d / unit, 'f', 1); };
    const QString question = text("ConfirmMove", "修改 #%1 %2:\n原价 %3\n新价 %4 (移动 %5 点, 距市价 %6 点)\n确定发送吗?")
                                 .arg(ref.BillId, whatText, priceText(oldPrice, digits), priceText(newPrice, digits),
                                      pips(newPrice - oldPrice), pips(std::abs(newPrice - market)));
    if (!AskYesNo(m_window.data(), question)) {
        say(text("MoveCancelled", "修改 #%1 已取消.").arg(ref.BillId), false);
        return;
    }
    // The wait cursor covers the blocking request and is restored before any message is shown.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = m_dm.Trading.ModifyOrder(change, msg);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        say(text("ChangeFailed", "修改 #%1 被拒绝: %2").arg(ref.BillId, msg), true);
        return;
    }
    // Until the server's notice comes the list shows what was accepted.
    if (TCustBillItem *now = billOf(ref)) {
        now->Stop = change.Stop;
        now->Limit = change.Limit;
        if (ref.Pending)
            now->OpenPrice = change.OpenPrice;
    }
    say(text("ChangeDone", "#%1 %2 已改为 %3").arg(ref.BillId, whatText, priceText(newPrice, digits)), false);
}

void TChartOrderLines::lineMenu(TGP *chart, int id, const QPoint &globalPos)
{
    const std::optional<TLineRef> ref = Line(id);
    if (!ref)
        return;
    // The previous menu is deleted later, so m_lineMenu (and LastLineMenu) always names the menu
    // of the latest right click.
    if (m_lineMenu)
        m_lineMenu->deleteLater();
    auto *menu = new QMenu(chart);
    menu->setObjectName(QStringLiteral("mnuOrderLine"));
    // The menu deletes itself when closed, which also clears the m_lineMenu QPointer.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_lineMenu = menu;
    const auto add = [&](const char *name, const QString &caption, std::function<void()> fn) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        // Queued: the menu closes before a dialog opens.
        connect(a, &QAction::triggered, this, [fn] { QTimer::singleShot(0, fn); });
    };
    // Commands run after the menu has closed. So they capture a QPointer to this object and the
    // bill id by value, and each one checks that the object and the bill still exist.
    QPointer<TChartOrderLines> self(this);
    const QString billId = ref->BillId;
    if (ref->Kind == TKind::Alert) {
        const int alertId = ref->AlertId;
        // Alert lines offer only removal.
        add("mnuRemoveAlert", text("mnuRemoveAlert", "删除提醒"), [self, alertId] {
            if (self)
                self->m_tools.Alerts().Remove(alertId);
        });
    } else if (!ref->Pending) {
        add("mnuClose", text("mnuClose", "平仓"), [self, billId] {
            if (!self || !self->m_dm.OpenBills.FindBill(billId))
                return;
            TfrmOrderSellDlg dialog(self->m_dm, self->m_window);
            dialog.ShowClose(billId, 0);
        });
        add("mnuChange", text("mnuChangeStopLimit", "修改止损止盈"), [self, billId] {
            if (!self || !self->m_dm.OpenBills.FindBill(billId))
                return;
            TfrmOrderSellDlg dialog(self->m_dm, self->m_window);
            dialog.ShowStopLimit(billId);
        });
        if (OnTrailingRequested)
            add("mnuTrailing", text("mnuTrailing", "跟踪止损…"), [self, billId] {
                if (self && self->OnTrailingRequested)
                    self->OnTrailingRequested(billId);
            });
    } else {
        add("mnuChange", text("mnuChangePending", "修改委托"), [self, billId] {
            if (!self || !self->m_dm.PendBills.FindBill(billId))
                return;
            TfrmOrderPendDlg dialog(self->m_dm, self->m_window);
            dialog.ShowPendingOrder(billId);
        });
        add("mnuDelete", text("mnuDeletePending", "删除委托"), [self, billId] {
            if (!self || !self->m_dm.PendBills.FindBill(billId))
                return;
            if (!AskYesNo(self->m_window.data(), self->text("ConfirmDelete", "删除委托 #%1 吗?").arg(billId)))
                return;
            TfrmOrderPendDlg dialog(self->m_dm, self->m_window);
            if (dialog.PreparePendingOrder(billId))
                dialog.SubmitDelete();
        });
    }
    // Close, change and delete are disabled while trading is not allowed. Remove alert and
    // trailing stay enabled.
    for (const QString &name : {QStringLiteral("mnuClose"), QStringLiteral("mnuChange"), QStringLiteral("mnuDelete")})
        if (QAction *a = menu->findChild<QAction *>(name))
            a->setEnabled(m_dm.TradingAllowed());
    menu->popup(globalPos);
}

void TChartOrderLines::alertWanted(TGP *chart, double price)
{
    const QString symbol = symbolOf(chart);
    if (symbol.isEmpty())
        return;
    // Above when the bid stands below the level, else below.
    TTickRecord tick{};
    // Uses the last tick's bid when it is above zero, else the product's bid, else 0. With a bid
    // of 1.2000, a price of 1.1950 gives Below and 1.2050 gives Above. An unknown bid always gives
    // Above.
    const bool known = m_dm.TickContainer.GetLastTick(symbol, tick) && tick.Bid > 0;
    const TProductItem *product = m_dm.Products.FindProduct(symbol);
    const double bid = known ? tick.Bid : product ? product->Bid : 0;
    const TAlertDirection direction = bid > 0 && price < bid ? TAlertDirection::Below : TAlertDirection::Above;
    QString msg;
    int id = 0;
    // Alerts set from the chart always watch the bid, with an empty note. The new alert's id comes
    // back in id.
    if (!m_tools.Alerts().Add(symbol, TAlertPrice::Bid, direction, price, QString(), msg, &id)) {
        say(text("AlertRefused", "提醒未设置: %1").arg(msg), true);
        return;
    }
    if (const TPriceAlert *alert = m_tools.Alerts().Find(id))
        say(text("AlertSet", "提醒已设置: %1").arg(alert->Description(DigitsOf(product))), false);
    // Refreshes now, so the new alert's line shows without waiting for the timer.
    Refresh();
}
