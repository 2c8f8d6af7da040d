/*
 * Builds the quantity lists that the order dialogs offer and fills a choice box from them. Company
 * entries are parsed from a ';'-separated text. The base list falls back to the built-in list when
 * parsing yields nothing, and the close list also falls back to it when there are no company
 * entries. FillQuantityBox stores each entry and its lots as item data, which ChosenLots later
 * reads back.
 */
#include "OrderQuantities.h"

#include "foundation/ToolsUtils.h"
#include "grids/GridFormat.h"

#include <QComboBox>

const QVector<int> &BuiltInQuantities()
{
    static const QVector<int> list{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 20, 25, 30, 35, 40, 50, 60, 70, 80, 90, 100};
    return list;
}

namespace {
QVector<int> companyEntries(const QString &qtyList)
{
    QStringList parts;
    SplitText(qtyList, QStringLiteral(";"), parts, false);
    QVector<int> entries;
    for (const QString &part : parts) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        if (ok && v > 0)
            entries << v;
    }
    return entries;
}
} // namespace

QVector<int> BaseQuantityEntries(const QString &qtyList)
{
    const QVector<int> entries = companyEntries(qtyList);
    return entries.isEmpty() ? BuiltInQuantities() : entries;
}

QVector<int> CloseQuantityEntries(const QString &qtyList, int openQty)
{
    const QVector<int> company = companyEntries(qtyList);
    QVector<int> entries;
    if (!company.isEmpty()) {
        for (int v : company) {
            // The loop stops at the first entry above openQty, so later smaller entries are
            // dropped. For example, with the list 1;5;3 and openQty 4, it keeps 1, breaks at 5,
            // and then prepends 4, giving 4,1.
            if (v > openQty)
                break;
            entries << v;
        }
        if (!entries.contains(openQty))
            entries.prepend(openQty);
        return entries;
    }
    // Without a company list, an openQty of 0 or less yields an empty list, which leaves the box
    // with no selection and ChosenLots at 0.
    for (int v : BuiltInQuantities())
        if (v <= openQty)
            entries << v;
    return entries;
}

void FillQuantityBox(QComboBox &box, const QVector<int> &entries, double unitLots, int preselect)
{
    box.clear();
    for (int entry : entries) {
        const double lots = entry * unitLots;
        box.addItem(ListLotsText(lots));
        box.setItemData(box.count() - 1, entry, Qt::UserRole);
        box.setItemData(box.count() - 1, lots, Qt::UserRole + 1);
    }
    // A preselect value that is not in the list falls back to index 0, or to -1 (no selection)
    // when the list is empty.
    const int index = int(entries.indexOf(preselect));
    box.setCurrentIndex(index >= 0 ? index : (entries.isEmpty() ? -1 : 0));
}

double ChosenLots(const QComboBox &box)
{
    return box.currentIndex() < 0 ? 0 : box.currentData(Qt::UserRole + 1).toDouble();
}
