#pragma once
// The desk's sell and buy buttons ("卖出 EUR/USD 1.0848"): white bold text on the button's
// colour, rounded, with a darker border; grey when trading is closed. Their price changes
// with every tick refresh, so the button paints itself: the face (the rounded box and the
// words before the price) is drawn once into a picture that each paint copies, the price
// from cached glyphs over it, and the corners take the colour of the area behind (so
// nothing behind is painted first). The style sheet stays for the size.
#include "uikit/FastText.h"

#include <QPixmap>
#include <QPushButton>
#include <QTextLayout>

class TTradeButton : public QPushButton
{
public:
    TTradeButton(const QColor &colour, QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The face for the words, where they start and the baseline, drawn when any of
    // them, the size, the colours or the state changed.
    const QPixmap &face(const QString &lead, qreal x, qreal baseline);

    QColor m_colour, m_border;
    QString m_lead; // the words m_shaped holds, laid out once (their fallback fonts may
    QTextLayout m_shaped; // sit higher or lower than the price's: the line tells)
    bool m_shapedValid = false;
    TFastText m_price;
    QPixmap m_face;
    struct TFaceKey {
        QString lead;
        qreal x = 0, baseline = 0, dpr = 0;
        QSize size;
        bool open = false;
        QRgb behind = 0;
        bool operator==(const TFaceKey &) const = default;
    } m_faceKey;
};
