#pragma once
// The quantities the order dialogs offer, in lots of the account. Entries are whole
// numbers of units (the company's list, or a built-in list); each is shown as
// entry x UnitLots and kept behind its text as a number, so nothing is ever read back
// from a rounded text.
#include <QString>
#include <QVector>

class QComboBox;

// The built-in list: 1 to 10, then 15, 20, ..., 40, 50, ..., 100.
const QVector<int> &BuiltInQuantities();
// The company's list split at ";" (empty and non-positive parts dropped), or the built-in list.
QVector<int> BaseQuantityEntries(const QString &qtyList);
// The entries for closing openQty units: with a company list its entries up to the first
// one above openQty, with openQty put first when it is not among them; without one, the
// built-in entries not above openQty.
QVector<int> CloseQuantityEntries(const QString &qtyList, int openQty);
// Fills a choice box: texts entry x unitLots, item data the entry (UserRole) and the lots
// (UserRole + 1). Selects the entry equal to preselect, else the first.
void FillQuantityBox(QComboBox &box, const QVector<int> &entries, double unitLots, int preselect);
// The lots of the chosen entry (0 without one).
double ChosenLots(const QComboBox &box);
