#pragma once
// Texts shared by the grids and the trading dialogs: lot quantities, the symbols that
// have no chart, and the plain-text forms used when rows are copied or exported.
#include <QString>
#include <QStringList>

// A quantity in lots with at least minDecimals decimals, and up to two where the value
// needs them (0.15 shows as 0.15, 2 as 2.0 with one decimal). grouping: thousands
// separators (the amount format) instead of the plain price format.
QString LotsText(double lots, int minDecimals, bool grouping);
// The lots of the order grids: two decimals below 0.1, else one (more where needed).
QString GridLotsText(double lots, bool grouping);
// The quantity lists of the dialogs: two decimals below 0.1, none above 9, else one
// (more where needed), with thousands separators.
QString ListLotsText(double lots);

class TCustBillItem;
class TProductItem;

// The lots still open of a bill: (Amount - CloseAmount) / DAmount, 0 without a contract size.
double OpenLotsOf(const TCustBillItem &bill, const TProductItem &product);
// Lots of an amount of the product's contracts (0 without a contract size).
double LotsOfAmount(double amount, const TProductItem &product);

// The default titles of the position and pending-order grids.
const QStringList &OrderGridTitles();

// The age of a tick shown while the link is stalled: format ("%s 秒前") filled with the
// whole seconds since tickTime (the tick's local arrival time); empty without a tick.
QString TickAgeText(const QString &format, qint64 tickTime, qint64 now);
// The colour of stale prices.
inline constexpr unsigned kStaleGrey = 0x8a8f96;

// USDCNY and USDX (any letter case) have no chart.
bool IsChartlessSymbol(const QString &symbol);

// One CSV line (RFC 4180 quoting). A cell that a spreadsheet would take for a formula
// (starting with =, +, @, or - not followed by a number) gets a leading apostrophe.
QString CsvLine(const QStringList &cells);
// A figure as a spreadsheet reads it: an amount as a report shows it ("10,000.00",
// "(25.00)" for a negative one) becomes a plain number ("10000.00", "-25.00"); any other
// text is returned unchanged.
QString CsvNumberText(const QString &cell);
// A cell for tab-separated text: tabs and line breaks become blanks.
QString TabCellText(const QString &cell);
