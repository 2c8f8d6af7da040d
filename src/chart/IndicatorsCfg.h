#pragma once
// TfrmIndicatorsCfg: the indicator settings dialog. It lists the indicators of a working
// copy of the library with their titles and groups, and for the selected one its usage
// notes and the values of its parameters, which the user can change. In design mode it
// also adds and deletes indicators, edits titles and groups in place and opens the
// definition editor on a double-click. The library takes the copy only on OK.
#include "Indicators.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class TSYSResources;

namespace vantrel::chart {

class TfrmIndicatorsCfg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmIndicatorsCfg(QWidget *owner = nullptr, TSYSResources *texts = nullptr);

    // Shows the dialog modally on a library. On OK the library takes the edited copy and
    // the result is true; otherwise the library is untouched. Saving the library and
    // rebuilding the charts is the caller's.
    static bool Edit(formula::TIndicators &library, bool design, QWidget *owner = nullptr,
                     TSYSResources *texts = nullptr);

    // Takes a copy of the library and fills the grids (the dialog shows it; Edit calls it).
    void Load(const formula::TIndicators &library, bool design);
    const formula::TIndicators &WorkingCopy() const { return m_copy; }
    // The indicator whose details are shown, or none.
    const formula::TIndicator *Current() const { return m_current; }

    // "增加": asks for a name and adds an empty indicator (design mode). An empty name, a
    // name the library holds already (ignoring case) or one with ";" is refused.
    void AddIndicator();
    // "删除": deletes the selected indicator after asking (design mode).
    void DeleteIndicator();
    // The definition editor on a row of the indicator grid (design mode).
    void EditDefinition(int row);

    QTableWidget *IndicatorGrid() const { return m_inds; }
    QTableWidget *ParameterGrid() const { return m_parms; }
    QPlainTextEdit *RemarkMemo() const { return m_remark; }
    QLabel *MessageLabel() const { return m_message; }
    QPushButton *AddButton() const { return m_add; }
    QPushButton *DeleteButton() const { return m_delete; }
    QPushButton *OkButton() const { return m_ok; }
    QPushButton *CancelButton() const { return m_cancel; }

private:
    void FillIndicators();
    void FillRow(int row, const formula::TIndicator &ind);
    void ClearDetails();
    void ShowDetails(const QString &name);
    void IndicatorEdited(int row, int column);
    void ParameterEdited(int row, int column);
    // A refused input: the message in red, the grid label coloured.
    void ShowProblem(QLabel *label, const QString &text);
    void ClearProblem();
    // Why a name cannot name an indicator (empty when it can); `self` is the indicator
    // being renamed, which may keep its own name.
    QString NameProblem(const QString &name, const formula::TIndicator *self) const;
    QString Text(const char *key, const char *defaultText) const;

    TSYSResources *m_texts;
    formula::TIndicators m_copy;
    formula::TIndicator *m_current = nullptr;
    bool m_design = false;
    bool m_filling = false; // the grids are being filled: their change signals are not edits

    QLabel *m_indsLabel, *m_parmsLabel, *m_message;
    QTableWidget *m_inds, *m_parms;
    QPlainTextEdit *m_remark;
    QPushButton *m_add, *m_delete, *m_ok, *m_cancel;
};

} // namespace vantrel::chart
