#pragma once
// Close all from the position grid's menu: every open position, or every one of a
// product. One confirmation lists what will be closed (bill, side, lots, product); then
// each position is closed by a request of its own (TCloseAll), each outcome is reported
// as it comes, and the summary names the positions that stayed open.
#include "app/CloseAll.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
class TAppDM;

class TClosePositions
{
public:
    struct TOutcome
    {
        bool confirmed = false;              // false: nothing to close, or the trader declined
        QList<TCloseAll::TResult> results;   // in the order of the confirmation's list
        QString summary;
        bool allClosed = false;
    };
    // Status gets each outcome as it is known and then the summary (bad: in red).
    using TStatus = std::function<void(const QString &text, bool bad)>;

    // Asks and closes the positions of symbol (all when empty).
    static TOutcome Run(QWidget *parent, TAppDM &dm, const QString &symbol, const TStatus &status);

    // The confirmation: the question, then one line per position.
    static QString ConfirmationText(TAppDM &dm, const QString &symbol, const QStringList &bills);
    // "3 positions closed." or "2 of 3 positions closed; still open: B1 (reason)", in the
    // desk's language.
    static QString SummaryText(TAppDM &dm, const QList<TCloseAll::TResult> &results);
};
