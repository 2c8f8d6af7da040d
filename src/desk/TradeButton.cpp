/*
 * Paints a push button whose text splits at its last space into leading words and a trailing
 * price. Each paint copies a cached face pixmap and draws the price over it through TFastText. The
 * face holds the rounded box in the button's colour or the closed colour, the corners in the
 * parent's window colour, and the words from a laid-out QTextLayout. A font change drops both the
 * layout and the face. The face is redrawn whenever its key of words, position, pixel ratio, size,
 * state or backdrop changes.
 */
#include "desk/TradeButton.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

namespace {
// Used both by the style sheet's disabled rule and by face() while the button is disabled.
const QColor kClosedColour(0x9a, 0xa3, 0xad), kClosedBorder(0x8a, 0x93, 0x9d);
} // namespace

TTradeButton::TTradeButton(const QColor &colour, QWidget *parent)
    : QPushButton(parent), m_colour(colour), m_border(colour.darker(130))
{
    setStyleSheet(QStringLiteral("QPushButton{color:white;font-weight:bold;background:%1;border:1px solid %2;"
                                 "border-radius:3px;padding:3px 10px;}"
                                 "QPushButton:disabled{background:%3;border-color:%4;}")
                      .arg(m_colour.name(), m_border.name(), kClosedColour.name(), kClosedBorder.name()));
    // Allowed because face() fills every pixel, corners included, so Qt need not paint the parent
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_price.SetFont(font());
}

bool TTradeButton::event(QEvent *event)
{
    const bool done = QPushButton::event(event);
    // The style sheet's polish marks the button as see-through again; it paints every pixel.
    if (event->type() == QEvent::Polish)
        setAttribute(Qt::WA_OpaquePaintEvent);
    return done;
}

void TTradeButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_price.SetFont(font());
        // Both caches hold glyphs of the old font, and the null face makes face() redraw even when
        // its key is unchanged.
        m_shapedValid = false;
        m_face = QPixmap();
    }
    QPushButton::changeEvent(event);
}

void TTradeButton::paintEvent(QPaintEvent *)
{
    // The words and the price after them, centred together.
    const QString label = text();
    // Everything up to and including the last space is the lead. With "Sell EUR/USD 1.0848" the
    // lead is "Sell EUR/USD " and the price is "1.0848"; with no space, cut is 0 and the whole
    // text is price.
    const qsizetype cut = label.lastIndexOf(QLatin1Char(' ')) + 1;
    const QString lead = label.left(cut), price = label.mid(cut);
    if (lead != m_lead || !m_shapedValid) {
        m_lead = lead;
        m_shaped.setText(lead);
        m_shaped.setFont(font());
        m_shaped.setCacheEnabled(true);
        m_shaped.beginLayout();
        m_shaped.createLine();
        m_shaped.endLayout();
        m_shapedValid = true;
    }
    const QTextLine line = m_shaped.lineAt(0);
    const QFontMetricsF metrics(font());
    const qreal leadWidth = lead.isEmpty() ? 0 : line.horizontalAdvance();
    const qreal total = leadWidth + m_price.Width(price);
    // Whole pixels keep the face key stable and the glyphs sharp: a width of 120 and a total of 85
    // give 17.5, drawn at 18.
    const qreal x = std::round((width() - total) / 2);
    const qreal baseline = std::round(m_price.CentredBaseline(std::max(metrics.ascent(), line.ascent()),
                                                              std::max(metrics.descent(), line.descent()), height()));
    QPainter p(this);
    p.drawPixmap(0, 0, face(lead, x, baseline));
    p.setPen(Qt::white);
    m_price.Draw(p, QPointF(x + leadWidth, baseline), price);
}

const QPixmap &TTradeButton::face(const QString &lead, qreal x, qreal baseline)
{
    const QWidget *behind = parentWidget() ? parentWidget() : this;
    const QColor behindColour = behind->palette().color(QPalette::Window);
    const TFaceKey key{lead, x, baseline, devicePixelRatioF(), size(), isEnabled(), behindColour.rgba()};
    if (key == m_faceKey && !m_face.isNull())
        return m_face;
    m_faceKey = key;
    m_face = QPixmap(size() * key.dpr);
    m_face.setDevicePixelRatio(key.dpr);
    m_face.fill(behindColour);
    QPainter p(&m_face);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(key.open ? m_border : kClosedBorder, 1));
    p.setBrush(key.open ? m_colour : kClosedColour);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::white);
    p.setFont(font());
    if (!lead.isEmpty())
        m_shaped.draw(&p, QPointF(x, baseline - m_shaped.lineAt(0).ascent()));
    return m_face;
}
