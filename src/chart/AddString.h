#pragma once
// TAddStr ("添加文字"): the text, colour and size of a text figure on the chart.
#include <QColor>
#include <QDialog>

class QPlainTextEdit;
class QSpinBox;

namespace vantrel::chart {

class TFlatGP;

class TAddStr : public QDialog {
    Q_OBJECT
public:
    explicit TAddStr(QWidget *owner = nullptr);

    QString Text() const;
    // The colour chosen with the swatch; it starts as the dialog's background colour.
    QColor TextColor() const;
    void SetTextColor(const QColor &c);
    int FontSize() const;

    QPlainTextEdit *Memo() const { return m_memo; }
    QSpinBox *SizeEdit() const { return m_size; }
    TFlatGP *ColorSwatch() const { return m_color; }
    TFlatGP *OkButton() const { return m_ok; }

private:
    void ChooseColor();

    QPlainTextEdit *m_memo;
    TFlatGP *m_color;
    QSpinBox *m_size;
    TFlatGP *m_ok;
};

} // namespace vantrel::chart
