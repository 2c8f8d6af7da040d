/*
 * Lists a template's indicator names in a three-column tree with a check box per row, all ticked
 * at first. Edit builds the dialog, translates it when texts are given, fills it, runs it modally
 * and, on OK, deletes the unticked names from the caller's list. Rows follow the list one to one,
 * which is how ApplyTo maps a row back to its name.
 */
#include "ChartObjs.h"

#include "ChartDialogKit.h"
#include "FlatGP.h"
#include "Indicators.h"
#include "foundation/SYSResources.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vantrel::chart {

TfrmChartObjs::TfrmChartObjs(QWidget *owner)
    : QDialog(owner)
{
    PrepareDialog(this, "TfrmChartObjs");
    setWindowTitle(QStringLiteral("对象列表"));

    m_items = new QTreeWidget(this);
    m_items->setObjectName(QStringLiteral("lvItems"));
    m_items->setColumnCount(3);
    m_items->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("标题"), QStringLiteral("类别")});
    m_items->setRootIsDecorated(false);
    m_items->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_items->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_items->setColumnWidth(0, 80);
    m_items->setColumnWidth(1, 160);
    m_items->setColumnWidth(2, 80);
    m_items->setMinimumSize(340, 180);

    m_hint = new QLabel(QStringLiteral("勾选表示保留指标, 非勾选表示删除图表指标."), this);
    m_hint->setObjectName(QStringLiteral("lbHint"));
    m_hint->setStyleSheet(QStringLiteral("color: navy"));

    m_ok = new TFlatGP(this);
    m_ok->setObjectName(QStringLiteral("btnOk"));
    m_ok->setText(QStringLiteral("确定"));
    m_ok->SetModalResult(TFlatGP::mrOk);
    m_cancel = new TFlatGP(this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    m_cancel->setText(QStringLiteral("取消"));
    m_cancel->SetModalResult(TFlatGP::mrCancel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_items);
    layout->addWidget(m_hint);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_ok->setFocus();
}

void TfrmChartObjs::Fill(const QStringList &names, const formula::TIndicators *store)
{
    m_items->clear();
    for (const QString &name : names) {
        const formula::TIndicator *ind = store ? store->Find(name.toStdString()) : nullptr;
        // The category text is read when the row is made, so Translate has to run before Fill, as
        // Edit does, for rows to show it translated.
        auto *row = new QTreeWidgetItem(m_items, {name, ind ? QString::fromStdString(ind->STitle) : QString(),
                                                  m_kind});
        // Adding the user-checkable flag is what lets the user tick and clear rows.
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Checked);
    }
}

void TfrmChartObjs::Translate(TSYSResources &texts)
{
    texts.TranslateForm(this);
    const QString group = objectName();
    QTreeWidgetItem *header = m_items->headerItem();
    const char *keys[] = {"colName", "colTitle", "colKind"};
    // Each header keeps its current text when its key is missing from the texts.
    for (int c = 0; c < 3; ++c) header->setText(c, texts.GetText(group, QLatin1String(keys[c]), header->text(c)));
    m_kind = texts.GetText(group, QStringLiteral("Indicator"), m_kind);
}

bool TfrmChartObjs::ApplyTo(QStringList &names) const
{
    bool removed = false;
    // Going from the last row down keeps the indices of rows not yet visited valid as removeAt
    // shifts later names: with A, B, C and A and C cleared, C goes at 2, then A at 0, leaving B.
    for (int row = m_items->topLevelItemCount() - 1; row >= 0; --row) {
        // Rows beyond the end of names are skipped, so a shorter list is never indexed past its
        // end.
        if (m_items->topLevelItem(row)->checkState(0) == Qt::Checked || row >= names.size()) continue;
        names.removeAt(row);
        removed = true;
    }
    return removed;
}

bool TfrmChartObjs::Edit(QWidget *owner, QStringList &names, const formula::TIndicators *store, TSYSResources *texts)
{
    TfrmChartObjs dialog(owner);
    if (texts) dialog.Translate(*texts);
    dialog.Fill(names, store);
    // Cancel or closing the window returns false and leaves names unchanged.
    if (dialog.exec() != QDialog::Accepted) return false;
    return dialog.ApplyTo(names);
}

} // namespace vantrel::chart
