/*
 * Supplies the price spinner used for the stop and limit fields, plus helpers that build captioned
 * rows in grid layouts. TPriceEdit keeps an allowed range set from a bound. Stepping from an empty
 * field jumps to that bound, and the maximum grows to fit large prices. TPriceRow pairs a check
 * box with the spinner: the box gates both editing and the row's value, and an optional preset
 * fills an empty field when it is checked.
 */
#include "PriceEdit.h"

#include "records/Products.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

void PaintInputError(QWidget &widget, bool error)
{
    QPalette p = widget.palette();
    const QPalette normal = QApplication::palette(&widget);
    // Clearing an error restores the colours of the application palette for this widget, not a
    // palette saved earlier.
    p.setColor(QPalette::Text, error ? QColor(255, 0, 0) : normal.color(QPalette::Text));
    p.setColor(QPalette::ButtonText, error ? QColor(255, 0, 0) : normal.color(QPalette::ButtonText));
    p.setColor(QPalette::WindowText, error ? QColor(255, 0, 0) : normal.color(QPalette::WindowText));
    widget.setPalette(p);
}

TPriceEdit::TPriceEdit(QWidget *parent)
    : QDoubleSpinBox(parent)
{
    setRange(0, kMaxPrice);
    setDecimals(4);
    // With keyboard tracking off, value changes apply on commit; the textEdited connection still
    // reports each user edit through Typed.
    setKeyboardTracking(false);
    setAccelerated(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { emit Typed(ShownPrice()); });
}

void TPriceEdit::SetPriceFormat(int digits, double step)
{
    setDecimals(std::clamp(digits, 0, 8));
    // A step of 0 or less falls back to one unit of the last decimal: 3 digits gives 0.001.
    setSingleStep(step > 0 ? step : std::pow(10.0, -decimals()));
}

void TPriceEdit::SetAllowed(double low, double high)
{
    m_low = low;
    m_high = high;
}

double TPriceEdit::CeilingFor(double price)
{
    const double wanted = 100 * std::fabs(price);
    // Within kMaxPrice, or for non-finite input, the ceiling stays kMaxPrice. Above it, the value
    // rounds up to a power of ten: a wanted value of 500000 beyond kMaxPrice gives 1000000.
    if (!(wanted > kMaxPrice) || !std::isfinite(wanted))
        return kMaxPrice;
    return std::pow(10.0, std::ceil(std::log10(wanted)));
}

void TPriceEdit::FitPrice(double price)
{
    const double ceiling = CeilingFor(price);
    // The maximum is only ever raised, never lowered.
    if (ceiling > maximum())
        setMaximum(ceiling);
}

void TPriceEdit::AllowBound(const TPriceBound &bound)
{
    FitPrice(bound.Bound);
    // A minimum bound allows from the bound up to the maximum; a maximum bound allows from 0 up to
    // the bound.
    if (bound.IsMinimum)
        SetAllowed(bound.Bound, maximum());
    else
        SetAllowed(0, bound.Bound);
}

void TPriceEdit::SetError(bool error)
{
    m_error = error;
    PaintInputError(*this, error);
}

void TPriceEdit::stepBy(int steps)
{
    if (isReadOnly())
        return;
    const double v = value();
    const double tolerance = std::pow(10.0, -decimals()) / 2;
    // From an empty field (or one step) a click goes to the allowed bound.
    if (std::fabs(v) < tolerance || std::fabs(v - singleStep()) < tolerance) {
        // The lower bound is preferred, then the upper one; with neither set, the click changes
        // nothing.
        if (m_low != 0)
            setValue(m_low);
        else if (m_high != 0)
            setValue(m_high);
        return;
    }
    QDoubleSpinBox::stepBy(steps);
}

QAbstractSpinBox::StepEnabled TPriceEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    return StepUpEnabled | StepDownEnabled;
}

double TPriceRow::Value() const
{
    // An unchecked row reads 0, which means no stop or limit.
    return Box->isChecked() ? Edit->Price() : 0;
}

void TPriceRow::Show(double price)
{
    Edit->SetPrice(price);
    // A price of 0 unchecks the box.
    Box->setChecked(price != 0);
}

void TPriceRow::PresetOnCheck(QObject *context, const std::function<double()> &preset) const
{
    TPriceEdit *edit = Edit;
    QObject::connect(Box, &QCheckBox::toggled, context, [edit, preset](bool on) {
        // A preset is applied only when the box is checked while the field holds 0. Unchecking or
        // an existing value is left alone, and a preset of 0 changes nothing.
        if (!on || edit->value() != 0)
            return;
        const double price = preset();
        if (price != 0)
            edit->SetPrice(price);
    });
}

TPriceRow AddPriceRow(QGridLayout &grid, int row, const QString &name, const QString &caption)
{
    QWidget *parent = grid.parentWidget();
    TPriceRow r;
    r.Box = new QCheckBox(caption, parent);
    r.Box->setObjectName(QStringLiteral("chk") + name);
    r.Edit = new TPriceEdit(parent);
    r.Edit->setObjectName(QStringLiteral("edt") + name);
    // The field starts read-only; the toggle handler below unlocks it while the box is checked.
    r.Edit->setReadOnly(true);
    r.Edit->setMinimumWidth(110);
    r.Hint = ValueLabel(parent, QStringLiteral("lbl") + name + QStringLiteral("Hint"));
    grid.addWidget(r.Box, row, 0);
    grid.addWidget(r.Edit, row, 1);
    grid.addWidget(r.Hint, row, 2, 1, -1);
    TPriceEdit *edit = r.Edit;
    QObject::connect(r.Box, &QCheckBox::toggled, edit, [edit](bool on) { edit->setReadOnly(!on); });
    return r;
}

QLabel *ValueLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("tag", 99);
    return label;
}

QLabel *CaptionLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *AddValueRow(QGridLayout &grid, int row, int col, const QString &name, const QString &caption)
{
    QWidget *parent = grid.parentWidget();
    grid.addWidget(CaptionLabel(parent, QStringLiteral("lbl%1Caption").arg(name), caption), row, col);
    QLabel *value = ValueLabel(parent, QStringLiteral("lbl") + name);
    grid.addWidget(value, row, col + 1);
    return value;
}

QComboBox *AddChoiceRow(QGridLayout &grid, int row, int col, const QString &name, const QString &caption)
{
    QWidget *parent = grid.parentWidget();
    grid.addWidget(CaptionLabel(parent, QStringLiteral("lbl%1Caption").arg(name), caption), row, col);
    auto *box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("cb") + name);
    grid.addWidget(box, row, col + 1);
    return box;
}
