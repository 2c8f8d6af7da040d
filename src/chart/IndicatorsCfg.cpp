/*
 * A dialog that edits a working copy of an indicator library: a grid of names, titles and groups,
 * a grid with the selected indicator's parameters, and a read-only remark. Edit loads the copy,
 * runs modally and assigns it back to the library only on OK. m_filling is raised while the code
 * writes cells itself, so the cell and selection handlers ignore those writes. m_current points
 * into the copy at the indicator whose details are shown, and ClearDetails and ShowDetails keep it
 * in step. Design mode adds Add and Delete, in-place title and group edits, and the definition
 * editor on double-click.
 */
#include "IndicatorsCfg.h"

#include "ChartDialogKit.h"
#include "IndContent.h"
#include "foundation/SYSResources.h"
#include "foundation/ToolsUtils.h"

#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

namespace vantrel::chart {

namespace {

// The std::string to QString conversion used throughout, reading the bytes as UTF-8.
QString Q(const std::string &s) { return QString::fromStdString(s); }

// Line ends as a text box shows them.
QString ForDisplay(const std::string &s) { return Q(s).replace(QLatin1String("\r\n"), QLatin1String("\n")); }

// Cells without ItemIsEditable cannot be edited, whatever edit triggers the grid has.
QTableWidgetItem *Cell(const QString &text, bool editable)
{
    auto *item = new QTableWidgetItem(text);
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (editable) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    return item;
}

// One column per width in the given order, a hidden row header, fixed 18-pixel rows and single
// selection.
QTableWidget *Grid(QWidget *parent, const char *name, std::initializer_list<int> widths)
{
    auto *grid = new QTableWidget(parent);
    grid->setObjectName(QLatin1String(name));
    grid->setColumnCount(int(widths.size()));
    int c = 0;
    for (int w : widths) grid->setColumnWidth(c++, w);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setMinimumSectionSize(10);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(18);
    grid->horizontalHeader()->setFixedHeight(18);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    return grid;
}

} // namespace

TfrmIndicatorsCfg::TfrmIndicatorsCfg(QWidget *owner, TSYSResources *texts)
    : QDialog(owner)
    , m_texts(texts)
{
    PrepareDialog(this, "TfrmIndicatorsCfg");
    setFixedSize(563, 392);

    const auto label = [this](const char *name, const char *caption, int x, int y, int w) {
        auto *l = new QLabel(QString::fromUtf8(caption), this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(x, y, w, 16);
        return l;
    };
    m_indsLabel = label("lbInds", "技术指标", 8, 6, 120);
    m_inds = Grid(this, "grdInds", {61, 91, 81});
    m_inds->setGeometry(8, 24, 262, 318);
    m_inds->setSelectionBehavior(QAbstractItemView::SelectRows);

    m_parmsLabel = label("lbParms", "参数", 282, 6, 120);
    m_parms = Grid(this, "grdParms", {120, 130});
    m_parms->setGeometry(282, 24, 273, 150);
    m_parms->setEditTriggers(QAbstractItemView::AllEditTriggers);

    label("lbRemark", "说明", 282, 180, 120);
    m_remark = new QPlainTextEdit(this);
    m_remark->setObjectName(QStringLiteral("mmRemark"));
    m_remark->setReadOnly(true); // what would be typed here is not kept
    m_remark->setGeometry(282, 198, 273, 144);

    m_message = NewMessageLabel(this, QRect(8, 345, 547, 16));
    const auto button = [this](const char *name, const char *caption, int x) {
        QPushButton *b = NewButton(this, name, caption, QRect(x, 362, 75, 25));
        b->setAutoDefault(false);
        return b;
    };
    m_add = button("btnAdd", "增加", 8);
    m_delete = button("btnDelete", "删除", 89);
    m_ok = button("btnOk", "确定", 399);
    m_cancel = button("btnCancel", "取消", 480);
    m_ok->setDefault(true);
    // Load shows these again in design mode.
    m_add->hide();
    m_delete->hide();

    m_inds->setHorizontalHeaderLabels({Text("colName", "名称"), Text("colTitle", "标题"), Text("colGroup", "分类")});
    m_parms->setHorizontalHeaderLabels({Text("colParam", "参数"), Text("colValue", "值")});
    if (m_texts) m_texts->TranslateForm(this);

    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, &TfrmIndicatorsCfg::AddIndicator);
    connect(m_delete, &QPushButton::clicked, this, &TfrmIndicatorsCfg::DeleteIndicator);
    // Selections made while the grids are being filled are ignored; otherwise the details are
    // rebuilt from the name in the row's first cell.
    const auto select = [this](int row) {
        if (m_filling) return;
        ClearDetails();
        if (const QTableWidgetItem *name = m_inds->item(row, 0)) ShowDetails(name->text());
    };
    connect(m_inds, &QTableWidget::cellClicked, this, [select](int row, int) { select(row); });
    // currentCellChanged also fires for moves between columns of one row, which must not rebuild
    // the details; cellClicked covers clicking the current row again.
    connect(m_inds, &QTableWidget::currentCellChanged, this, [select](int row, int, int previous, int) {
        if (row != previous) select(row);
    });
    // EditDefinition does nothing outside design mode, so a double-click is then inert.
    connect(m_inds, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { EditDefinition(row); });
    connect(m_inds, &QTableWidget::cellChanged, this, &TfrmIndicatorsCfg::IndicatorEdited);
    connect(m_parms, &QTableWidget::cellChanged, this, &TfrmIndicatorsCfg::ParameterEdited);
}

QString TfrmIndicatorsCfg::Text(const char *key, const char *defaultText) const
{
    return LocalText(m_texts, objectName(), key, defaultText);
}

bool TfrmIndicatorsCfg::Edit(formula::TIndicators &library, bool design, QWidget *owner, TSYSResources *texts)
{
    // exec runs a nested loop in which the owner may destroy the dialog; the guarded pointer turns
    // null then.
    QPointer<TfrmIndicatorsCfg> dialog = new TfrmIndicatorsCfg(owner, texts);
    dialog->Load(library, design);
    const bool ok = dialog->exec() == QDialog::Accepted;
    if (!dialog) return false; // freed with its owner meanwhile
    // Every edit went to m_copy, so Cancel leaves the library untouched.
    if (ok) library.Assign(dialog->m_copy);
    delete dialog;
    return ok;
}

void TfrmIndicatorsCfg::Load(const formula::TIndicators &library, bool design)
{
    // The dialog works on a copy; the library changes only through Edit on OK.
    m_copy.Assign(library);
    m_design = design;
    m_add->setVisible(design);
    m_delete->setVisible(design);
    // In design mode titles and groups are edited in place; a double-click opens the
    // definition editor instead of the cell editor.
    m_inds->setEditTriggers(design ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                                         QAbstractItemView::AnyKeyPressed
                                   : QAbstractItemView::NoEditTriggers);
    // The grid is filled after m_design is set, since FillRow uses it to make titles and groups
    // editable.
    FillIndicators();
}

// ---- grids -------------------------------------------------------------------------

void TfrmIndicatorsCfg::FillRow(int row, const formula::TIndicator &ind)
{
    // The flag is saved and restored so that FillRow, called from FillIndicators while the flag is
    // already up, does not lower it early.
    const bool wasFilling = m_filling;
    m_filling = true;
    // Names change only through the definition editor, which keeps them unique.
    m_inds->setItem(row, 0, Cell(Q(ind.SName), false));
    // Titles and groups are editable only in design mode.
    m_inds->setItem(row, 1, Cell(Q(ind.STitle), m_design));
    m_inds->setItem(row, 2, Cell(Q(ind.GroupName), m_design));
    m_filling = wasFilling;
}

void TfrmIndicatorsCfg::FillIndicators()
{
    m_filling = true;
    m_inds->clearContents();
    const int count = m_copy.Count();
    // The grid always keeps one body row.
    m_inds->setRowCount(std::max(1, count));
    for (int i = 0; i < count; ++i) FillRow(i, m_copy.Item(i));
    if (count == 0)
        for (int c = 0; c < 3; ++c) m_inds->setItem(0, c, Cell(QString(), false));
    // This happens while m_filling is up, so the select handler stays quiet; the first indicator's
    // details are shown explicitly below.
    m_inds->setCurrentCell(0, 0);
    m_filling = false;
    ClearDetails();
    if (count > 0) ShowDetails(Q(m_copy.Item(0).SName));
}

void TfrmIndicatorsCfg::ClearDetails()
{
    // With m_current null, ParameterEdited ignores every edit until ShowDetails sets it again.
    m_current = nullptr;
    setWindowTitle(QString());
    m_remark->clear();
    m_filling = true;
    m_parms->clearContents();
    // The cleared parameter grid keeps one blank row of read-only cells.
    m_parms->setRowCount(1);
    m_parms->setItem(0, 0, Cell(QString(), false));
    m_parms->setItem(0, 1, Cell(QString(), false));
    m_filling = false;
}

void TfrmIndicatorsCfg::ShowDetails(const QString &name)
{
    ClearDetails();
    // Looked up by name in the copy; an unknown name leaves the details cleared.
    formula::TIndicator *ind = m_copy.Find(name.toStdString());
    if (!ind) return;
    m_remark->setPlainText(ForDisplay(ind->Remark));
    m_filling = true;
    // An indicator without parameters leaves the grid with no rows at all.
    m_parms->setRowCount(ind->Parameters.Count());
    for (int j = 0; j < ind->Parameters.Count(); ++j) {
        const formula::TIndPara &para = ind->Parameters.Item(j);
        m_parms->setItem(j, 0, Cell(Q(para.STitle), false));
        m_parms->setItem(j, 1, Cell(Q(para.Value), true));
    }
    m_filling = false;
    // m_current is set only after the cells are written, under m_filling.
    m_current = ind;
    setWindowTitle(QStringLiteral("%1 - %2").arg(Q(ind->SName), Q(ind->STitle)));
}

void TfrmIndicatorsCfg::IndicatorEdited(int row, int column)
{
    // Only title and group edits count, and only in design mode; the name column is never taken
    // from the grid.
    if (m_filling || !m_design || column == 0) return;
    const QTableWidgetItem *name = m_inds->item(row, 0), *cell = m_inds->item(row, column);
    formula::TIndicator *ind = name && cell ? m_copy.Find(name->text().toStdString()) : nullptr;
    if (!ind) return;
    (column == 1 ? ind->STitle : ind->GroupName) = cell->text().toStdString();
    // A title edit of the indicator on show also updates the window title.
    if (ind == m_current) setWindowTitle(QStringLiteral("%1 - %2").arg(Q(ind->SName), Q(ind->STitle)));
}

// A parameter value is a whole number within the parameter's range; anything else is
// refused with a message and the cell shows the value kept.
void TfrmIndicatorsCfg::ParameterEdited(int row, int column)
{
    // Only the value column of an existing parameter of the shown indicator is checked.
    if (m_filling || column != 1 || !m_current || row < 0 || row >= m_current->Parameters.Count()) return;
    formula::TIndPara &para = m_current->Parameters.Item(row);
    QTableWidgetItem *cell = m_parms->item(row, 1);
    if (!cell) return;
    bool isInt = false, hasLow = false, hasHigh = false;
    // The text is trimmed first, so " 12 " gives 12, while "1.5" or "abc" fail.
    const int value = cell->text().trimmed().toInt(&isInt);
    // A bound that does not parse as an integer counts as absent, and that side then has no limit.
    int low = Q(para.VRangeS).trimmed().toInt(&hasLow), high = Q(para.VRangeE).trimmed().toInt(&hasHigh);
    // Reversed bounds are swapped: a range of 50 to 5 is read as 5 to 50.
    if (hasLow && hasHigh && low > high) std::swap(low, high);
    const bool inRange = isInt && (!hasLow || value >= low) && (!hasHigh || value <= high);
    m_filling = true;
    // The cell is rewritten under m_filling so this handler does not run again. An accepted "007"
    // shows as "7", and a refused text is replaced by the stored value.
    cell->setText(inRange ? QString::number(value) : Q(para.Value));
    m_filling = false;
    if (!inRange) {
        // A parameter without a title is named by SName.
        const QString title = Q(para.STitle.empty() ? para.SName : para.STitle);
        // The message names the range only when both bounds parsed.
        ShowProblem(m_parmsLabel, hasLow && hasHigh
                                      ? Text("ValueRange", "参数 %1 的值必须是 %2 到 %3 之间的整数.").arg(title).arg(low).arg(high)
                                      : Text("ValueInteger", "参数 %1 的值必须是整数.").arg(title));
        return;
    }
    para.Value = std::to_string(value);
    ClearProblem();
}

void TfrmIndicatorsCfg::ShowProblem(QLabel *label, const QString &text)
{
    // Both labels are reset first, so at most one of them is red.
    ClearProblem();
    m_message->setText(text);
    label->setStyleSheet(QStringLiteral("color: red"));
}

void TfrmIndicatorsCfg::ClearProblem()
{
    m_message->clear();
    m_indsLabel->setStyleSheet(QString());
    m_parmsLabel->setStyleSheet(QString());
}

QString TfrmIndicatorsCfg::NameProblem(const QString &name, const formula::TIndicator *self) const
{
    // Checked in order: empty after trimming, a semicolon, then a name already used.
    if (name.trimmed().isEmpty()) return Text("NameEmpty", "指标名称不能为空.");
    if (name.contains(QLatin1Char(';'))) return Text("NameInvalid", "指标名称不能含有分号.");
    // The search uses the trimmed name and skips self, so an indicator keeping its own name
    // passes.
    const formula::TIndicator *other = m_copy.Find(name.trimmed().toStdString());
    if (other && other != self) return Text("NameExists", "指标 %1 已经存在.").arg(name.trimmed());
    return {};
}

// ---- design mode -------------------------------------------------------------------

void TfrmIndicatorsCfg::AddIndicator()
{
    if (!m_design) return;
    // getText runs a nested loop in which this dialog may be destroyed.
    QPointer<TfrmIndicatorsCfg> self(this);
    bool ok = false;
    const QString name = QInputDialog::getText(this, Text("InputCaption", "指标"), Text("InputPrompt", "请输入名称:"),
                                               QLineEdit::Normal, QString(), &ok)
                             .trimmed();
    if (!self || !ok) return;
    if (const QString problem = NameProblem(name, nullptr); !problem.isEmpty()) {
        ShowProblem(m_indsLabel, problem);
        return;
    }
    ClearProblem();
    // The grid is refilled from the copy, and then the last row is selected with the new
    // indicator's details.
    m_copy.AddIndicator(name.toStdString(), "");
    FillIndicators();
    const int row = m_copy.Count() - 1;
    // Selecting under m_filling keeps the select handler quiet; the details are then shown by
    // name.
    m_filling = true;
    m_inds->setCurrentCell(row, 0);
    m_filling = false;
    ShowDetails(name);
}

void TfrmIndicatorsCfg::DeleteIndicator()
{
    if (!m_design) return;
    const int row = m_inds->currentRow();
    // The current row must hold an indicator; the blank row of an empty library has row 0 while
    // Count is 0.
    if (row < 0 || row >= m_copy.Count()) return;
    QPointer<TfrmIndicatorsCfg> self(this);
    const bool yes = AskYesNo(static_cast<QWidget *>(this), Text("DeleteConfirm", "是否确定要删除该指标？"));
    if (!self) return;
    // The grid is refilled whether or not the deletion was confirmed.
    if (yes) m_copy.Delete(row);
    FillIndicators();
}

void TfrmIndicatorsCfg::EditDefinition(int row)
{
    if (!m_design) return;
    const QTableWidgetItem *name = m_inds->item(row, 0);
    formula::TIndicator *ind = name ? m_copy.Find(name->text().toStdString()) : nullptr;
    if (!ind) return;
    QString text = ForDisplay(ind->FullText());
    // A renamed indicator must keep a name of its own.
    const auto validator = [this, ind](const QString &edited) {
        // The validator parses a copy, so the real indicator stays unchanged until OK. Passing ind
        // as self lets an unchanged name pass.
        formula::TIndicator probe = *ind;
        probe.ParseDefinition(edited.toStdString());
        return NameProblem(Q(probe.SName), ind);
    };
    QPointer<TfrmIndicatorsCfg> self(this);
    // The editor's caption is the name the row showed before editing.
    const bool ok = TfrmIndContent::Edit(this, name->text(), text, validator, m_texts);
    if (!self || !ok) return;
    // Only after OK is the edited text parsed into the indicator in the copy.
    ind->ParseDefinition(text.toStdString());
    // The whole row follows: the editor may have renamed the indicator.
    FillRow(row, *ind);
    // Details are looked up by the name the definition now carries.
    ShowDetails(Q(ind->SName));
}

} // namespace vantrel::chart
