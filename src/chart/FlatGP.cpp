/*
 * Paints a flat push button in layers (background, picture, optional gradient strip, edge lines,
 * caption) and tracks one program-wide hot button. A pointer move or focus gain makes a button hot
 * through MakeHot. A shared timer, created with the first button and parented to the application,
 * runs CheckHot every 100 ms and cools the hot button once the pointer is off it or it is hidden.
 * A click hands the modal result to an enclosing QDialog.
 */
#include "FlatGP.h"

#include "ChartTypes.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>

namespace vantrel::chart {

namespace {
// Only half of it, 4 pixels, is used as both radii of the rounded rectangle.
constexpr int kCorner = 8;
constexpr int kHotCheckMs = 100;
} // namespace

TFlatGP::TFlatGP(QWidget *parent)
    : QAbstractButton(parent)
    , m_color(colors::ButtonFace)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    if (parent) setFont(parent->font());
    // The shared timer comes with the first button and lives with the application.
    if (!s_timer) {
        s_timer = new QTimer(QCoreApplication::instance());
        s_timer->setInterval(kHotCheckMs);
        // The timeout goes to a static function with no receiver, so the connection outlives
        // whichever button created the timer.
        QObject::connect(s_timer, &QTimer::timeout, &TFlatGP::CheckHot);
    }
    // The modal result goes to the form before the click event reaches anyone else.
    connect(this, &QAbstractButton::clicked, this, &TFlatGP::ApplyModalResult);
}

TFlatGP::~TFlatGP()
{
    // Stops the shared timer, which would otherwise keep firing with no hot button left; other
    // buttons leave the shared state alone.
    if (s_hot == this) {
        s_hot = nullptr;
        if (s_timer) s_timer->stop();
    }
}

QSize TFlatGP::sizeHint() const
{
    const QFontMetrics fm(font());
    // The caption gets 8 pixels of room on each side, with a minimum of 75 by 25: a 40-pixel
    // caption gives a width of 75, a 100-pixel one gives 116.
    return {std::max(75, fm.horizontalAdvance(text()) + 16), std::max(25, fm.height() + 8)};
}

void TFlatGP::SetBeginColor(const QColor &c)
{
    m_beginColor = c;
    // The strip depends on both colours, the style and the side, so each of these setters makes
    // GradientStrip rebuild it.
    m_stripDirty = true;
    update();
}

void TFlatGP::SetOverColor(const QColor &c)
{
    m_overColor = c;
    m_stripDirty = true;
    update();
}

void TFlatGP::SetFlatStyle(TFlatStyle style)
{
    m_flatStyle = style;
    m_stripDirty = true;
    update();
}

void TFlatGP::SetFlatX(TFlatX side)
{
    m_flatX = side;
    m_stripDirty = true;
    update();
}

// ---- hot tracking ------------------------------------------------------------------

void TFlatGP::MakeHot(TFlatGP *button)
{
    // Moving within the same button repaints nothing and leaves the timer's phase alone.
    if (s_hot == button) return;
    // Cooling repaints the old hot button and stops the timer, restarted below, so at most one
    // button is hot at a time.
    Cool();
    s_hot = button;
    button->update();
    if (s_timer) s_timer->start();
}

void TFlatGP::Cool()
{
    if (TFlatGP *old = s_hot) {
        s_hot = nullptr;
        old->update();
    }
    if (s_timer) s_timer->stop();
}

void TFlatGP::CheckHot()
{
    TFlatGP *hot = s_hot;
    // A timeout with no hot button, for instance after it was destroyed and the QPointer went
    // null, just stops the timer.
    if (!hot) {
        if (s_timer) s_timer->stop();
        return;
    }
    if (!hot->PointerOver()) Cool();
}

bool TFlatGP::PointerOver() const
{
    // A hidden button never counts as under the pointer, so hiding it cools it at the next check.
    return isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
}

void TFlatGP::mouseMoveEvent(QMouseEvent *event)
{
    MakeHot(this);
    QAbstractButton::mouseMoveEvent(event);
}

void TFlatGP::focusInEvent(QFocusEvent *event)
{
    MakeHot(this);
    QAbstractButton::focusInEvent(event);
}

void TFlatGP::focusOutEvent(QFocusEvent *event)
{
    // Only the hot button cools; the next pointer move over it makes it hot again.
    if (s_hot == this) Cool();
    QAbstractButton::focusOutEvent(event);
}

void TFlatGP::ApplyModalResult()
{
    if (m_modalResult == mrNone) return;
    auto *dialog = qobject_cast<QDialog *>(window());
    if (!dialog) return;
    // Ok and Cancel map to accept and reject; any other value ends the dialog with that number as
    // its result code.
    if (m_modalResult == mrOk) dialog->accept();
    else if (m_modalResult == mrCancel) dialog->reject();
    else dialog->done(m_modalResult);
}

// ---- painting ----------------------------------------------------------------------

// The gradient strip: 5 pixels across the gradient's direction, as long as the control
// along it, running per channel from BeginColor at the FlatX side to OverColor.
const QImage &TFlatGP::GradientStrip()
{
    // Top and Bottom run the gradient down the height, Left and Right across the width.
    const bool vertical = m_flatX == FxTop || m_flatX == FxBottom;
    const int length = vertical ? height() : width();
    // The cache is reused while clean and as long as before along the gradient; a resize across it
    // needs no rebuild, since the strip is stretched over the control when drawn.
    if (!m_stripDirty && (vertical ? m_strip.height() : m_strip.width()) == length) return m_strip;
    m_stripDirty = false;
    // At least one pixel long, so a zero-length control still yields a valid image.
    m_strip = QImage(vertical ? 5 : std::max(1, length), vertical ? std::max(1, length) : 5, QImage::Format_RGB32);
    const bool reversed = m_flatX == FxBottom || m_flatX == FxRight;
    for (int k = 0; k < length; ++k) {
        // With a length of 101, k = 50 gives t = 0.5, and red from 128 to 255 gives lround(191.5)
        // = 192.
        const double t = length > 1 ? double(k) / (length - 1) : 0;
        const double f = reversed ? 1 - t : t;
        const auto ch = [&](int a, int b) { return int(std::lround(a + (b - a) * f)); };
        const QRgb c = qRgb(ch(m_beginColor.red(), m_overColor.red()), ch(m_beginColor.green(), m_overColor.green()),
                            ch(m_beginColor.blue(), m_overColor.blue()));
        for (int j = 0; j < 5; ++j) m_strip.setPixel(vertical ? j : k, vertical ? k : j, c);
    }
    return m_strip;
}

void TFlatGP::paintEvent(QPaintEvent *)
{
    const QRect r = rect();
    if (r.width() <= 0 || r.height() <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, m_round);
    // 1. Background.
    const bool hot = IsHot();
    // A hot button paints its shadow colour even when transparent.
    if (hot || !m_transparent) {
        const QColor bg = hot ? m_colorShadow : m_color;
        if (m_round) {
            p.setPen(Qt::NoPen);
            p.setBrush(bg);
            p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), kCorner / 2.0, kCorner / 2.0);
        } else {
            p.fillRect(r, bg);
        }
    }
    // 2. Picture.
    m_imageWidth = m_glyph.width();
    m_imageHeight = m_glyph.height();
    if (!m_glyph.isNull()) {
        // Stretched over the whole control, else drawn at its own size one pixel in from the
        // corner.
        if (m_stretch) p.drawPixmap(r, m_glyph);
        else p.drawPixmap(1, 1, m_glyph);
    }
    // 3. Gradient.
    if (m_flatStyle == fsColor) p.drawImage(r, GradientStrip());
    // 4. Borders.
    p.setPen(QPen(m_colorBorder, 1));
    p.setBrush(Qt::NoBrush);
    // The rounded outline needs all four edges; any other set draws straight lines even with Round
    // on.
    if (m_round && m_edges == ebAll) {
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), kCorner / 2.0, kCorner / 2.0);
    } else {
        // Without antialiasing the one-pixel lines sit on whole pixels.
        p.setRenderHint(QPainter::Antialiasing, false);
        if (m_edges & ebLeft) p.drawLine(r.topLeft(), r.bottomLeft());
        if (m_edges & ebTop) p.drawLine(r.topLeft(), r.topRight());
        if (m_edges & ebRight) p.drawLine(r.topRight(), r.bottomRight());
        if (m_edges & ebBottom) p.drawLine(r.bottomLeft(), r.bottomRight());
    }
    // 5. Caption.
    if (text().isEmpty()) return;
    // Only the horizontal alignment is kept; the caption is always one vertically centred line,
    // with & marking a mnemonic.
    const int flags = int(m_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    const QRect textRect = r.adjusted(4, 0, -4, 0);
    p.setFont(font());
    // A disabled caption is embossed: a light copy one pixel down and right, then the dark text
    // over it.
    if (!isEnabled()) {
        p.setPen(palette().color(QPalette::Light));
        p.drawText(textRect.translated(1, 1), flags, text());
        p.setPen(palette().color(QPalette::Dark));
    } else {
        p.setPen(palette().color(QPalette::ButtonText));
    }
    p.drawText(textRect, flags, text());
}

} // namespace vantrel::chart
