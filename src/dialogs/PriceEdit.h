#pragma once
// The order dialogs' fields: the price field, and the rows the dialogs are made of (a
// check box with its price field and hint, a caption with its value or choice box).
//
// A price field of the order dialogs. Its hard range never clips a typed price: the
// allowed range, which ticks move, only guides the step buttons (from 0 or one step a
// click jumps to the allowed bound). Prices are checked when the order is submitted.
#include <QDoubleSpinBox>
#include <functional>

struct TPriceBound;

class TPriceEdit : public QDoubleSpinBox
{
    Q_OBJECT
public:
    // The hard range ends here, or higher for a product priced higher (FitPrice).
    static constexpr double kMaxPrice = 10000000;
    // The end of the hard range for prices around price: the power of ten at or above
    // 100 times it, and never below kMaxPrice.
    static double CeilingFor(double price);

    explicit TPriceEdit(QWidget *parent = nullptr);

    // Decimals and the step of the buttons.
    void SetPriceFormat(int digits, double step);
    // The allowed range: [low, high].
    void SetAllowed(double low, double high);
    double AllowedLow() const { return m_low; }
    double AllowedHigh() const { return m_high; }
    // Widens the hard range to fit prices around price (it never narrows).
    void FitPrice(double price);
    // Shows a price, the hard range first widened to fit it (setValue alone would clip it).
    void SetPrice(double price)
    {
        FitPrice(price);
        setValue(price);
    }
    // The allowed range of a bound: [bound, the end of the hard range] for a minimum,
    // [0, bound] for a maximum; the hard range first grows to fit the bound.
    void AllowBound(const TPriceBound &bound);
    // The value as the field shows it (rounded to its decimals).
    double Price() const { return value(); }
    // The price the field shows now, also while it is being typed (value() changes only
    // when the typing is confirmed).
    double ShownPrice() const { return valueFromText(cleanText()); }
    // Paints the text red while the price is in error.
    void SetError(bool error);
    bool HasError() const { return m_error; }

    void stepBy(int steps) override;

signals:
    // The price as it is being typed, at every key (before the field is left).
    void Typed(double price);

protected:
    StepEnabled stepEnabled() const override;

private:
    double m_low = 0, m_high = 0;
    bool m_error = false;
};

// Paints a widget's text red (#FF0000) or back to normal.
void PaintInputError(QWidget &widget, bool error);

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;

// A check box, its price field (read-only until the box is checked) and the hint beside it.
struct TPriceRow
{
    QCheckBox *Box = nullptr;
    TPriceEdit *Edit = nullptr;
    QLabel *Hint = nullptr;
    // The field's price when the box is checked, else 0.
    double Value() const;
    // Shows a price: the box is checked when it is not 0.
    void Show(double price);
    // Checking the box while the field holds 0 sets it to preset() (unless that is 0).
    void PresetOnCheck(QObject *context, const std::function<double()> &preset) const;
};
// Adds a price row to a grid layout; the widgets are named chk<name>, edt<name>, lbl<name>Hint.
TPriceRow AddPriceRow(QGridLayout &grid, int row, const QString &name, const QString &caption);
// A label that shows values (plain text, never translated).
QLabel *ValueLabel(QWidget *parent, const QString &name);
// A caption label lbl<name>Caption and a value label lbl<name> beside it; the value label.
QLabel *AddValueRow(QGridLayout &grid, int row, int col, const QString &name, const QString &caption);
// A caption label lbl<name>Caption and a choice box cb<name> beside it; the choice box.
QComboBox *AddChoiceRow(QGridLayout &grid, int row, int col, const QString &name, const QString &caption);
// A caption label (translated by its name).
QLabel *CaptionLabel(QWidget *parent, const QString &name, const QString &text);
