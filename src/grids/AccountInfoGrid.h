#pragma once
// The account figures: account and name, balance, equity, frozen amount, floating
// result, used and usable margin and the risk ratio, under one merged header.
#include "grids/ColGrid.h"

class TCustomerItem;

class TQXAccountInfoGrid : public TQXColGrid
{
    Q_OBJECT
public:
    static constexpr int kRows = 8;

    explicit TQXAccountInfoGrid(QWidget *parent = nullptr);

    // Keeps the customer record (not owned) and writes the whole table.
    void Bind(TCustomerItem *customer);
    // Writes the header, the account and every value.
    void Refresh();
    // Rewrites the value column (at the next refresh beat; the window calls it on every
    // tick that moved the account).
    void UpdateValues();
    // The merged header text.
    QString HeaderText() const { return m_header; }

    void LoadTitles() override;
    void ApplyStyle() override;
    std::optional<QFont> CellFontOf(int dataRow, int dataCol) override;

protected:
    void UpdateDirtyRow(int dataRow) override;

private:
    QString valueText(int row) const;

    TCustomerItem *m_customer = nullptr;
    QString m_header;
};
