/*
 * Builds the text-figure dialog: a multi-line text box across the top row, then a colour swatch, a
 * size box and an OK button in one row below it. The getters read the widgets directly, so after
 * exec they give what the user left. The OK button closes the dialog through its modal result.
 */
#include "AddString.h"

#include "ChartDialogKit.h"
#include "ChartTypes.h"
#include "FlatGP.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>

namespace vantrel::chart {

TAddStr::TAddStr(QWidget *owner)
    : QDialog(owner)
{
    PrepareDialog(this, "TAddStr");
    setWindowTitle(QStringLiteral("添加文字"));

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setMinimumSize(260, 90);

    auto *colorLabel = new QLabel(QStringLiteral("颜色"), this);
    colorLabel->setObjectName(QStringLiteral("Label1"));
    m_color = new TFlatGP(this);
    m_color->setObjectName(QStringLiteral("FColor"));
    m_color->SetColor(colors::ButtonFace);
    m_color->setFixedSize(40, 21);
    // Clicking the swatch opens the colour picker seeded with its current colour.
    connect(m_color, &QAbstractButton::clicked, this, &TAddStr::ChooseColor);

    auto *sizeLabel = new QLabel(QStringLiteral("大小"), this);
    sizeLabel->setObjectName(QStringLiteral("Label2"));
    // The size field with its up-down control in one.
    m_size = new QSpinBox(this);
    m_size->setObjectName(QStringLiteral("Edit1"));
    // Sizes run from 1 to 72; the start of 8 matches XXLine's default FontSize.
    m_size->setRange(1, 72);
    m_size->setValue(8);

    m_ok = new TFlatGP(this);
    m_ok->setObjectName(QStringLiteral("btnOk"));
    m_ok->setText(QStringLiteral("确定"));
    m_ok->SetModalResult(TFlatGP::mrOk);

    auto *grid = new QGridLayout(this);
    grid->addWidget(m_memo, 0, 0, 1, 5);
    grid->addWidget(colorLabel, 1, 0);
    grid->addWidget(m_color, 1, 1);
    grid->addWidget(sizeLabel, 1, 2);
    grid->addWidget(m_size, 1, 3);
    grid->addWidget(m_ok, 1, 4);
    // The dialog takes its layout's size and cannot be resized.
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

QString TAddStr::Text() const { return m_memo->toPlainText(); }
QColor TAddStr::TextColor() const { return m_color->Color(); }
void TAddStr::SetTextColor(const QColor &c) { m_color->SetColor(c); }
int TAddStr::FontSize() const { return m_size->value(); }

void TAddStr::ChooseColor()
{
    const QColor c = QColorDialog::getColor(m_color->Color(), this);
    // A cancelled picker returns an invalid colour, which leaves the swatch unchanged.
    if (c.isValid()) m_color->SetColor(c);
}

} // namespace vantrel::chart
