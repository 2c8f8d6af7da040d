/*
 * Declares the button's properties, its edge, style, side and modal-result enums, and its private
 * state. Most setters only store the value and repaint; the gradient ones also mark the cached
 * strip stale. The hot button and the shared timer are static QPointer members, so both read as
 * null once their object is destroyed.
 */
#pragma once
// TFlatGP: the flat button of the chart's dialogs, also used as a colour swatch. It
// paints a plain or gradient background, an optional picture, chosen border lines and
// its caption; the pointer or the focus makes it "hot". One program-wide timer cools
// the hot button once the pointer has left it.
#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointer>

class QTimer;

namespace vantrel::chart {

class TFlatGP : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(QColor ColorShadow READ ColorShadow WRITE SetColorShadow)
    Q_PROPERTY(QColor ColorBorder READ ColorBorder WRITE SetColorBorder)
    Q_PROPERTY(int EdgeBorders READ EdgeBorders WRITE SetEdgeBorders)
    Q_PROPERTY(QColor BeginColor READ BeginColor WRITE SetBeginColor)
    Q_PROPERTY(QColor OverColor READ OverColor WRITE SetOverColor)
    Q_PROPERTY(bool Round READ Round WRITE SetRound)
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
    Q_PROPERTY(bool Stretch READ Stretch WRITE SetStretch)
    Q_PROPERTY(bool MouseFlat READ MouseFlat WRITE SetMouseFlat)
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)
    Q_PROPERTY(QString Caption READ text WRITE setText)

public:
    // Bits combine: ebLeft | ebBottom = 9 draws the left and bottom lines; only ebAll lets Round
    // draw a rounded outline.
    enum Edge { ebLeft = 1, ebTop = 2, ebRight = 4, ebBottom = 8, ebAll = 15 };
    // fsColor paints the gradient strip over the background and picture; fsNone skips it.
    enum TFlatStyle { fsNone, fsColor };
    // The side at which the gradient starts with BeginColor.
    enum TFlatX { FxLeft, FxTop, FxRight, FxBottom };
    // Any other value passes through as a QDialog result code.
    enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

    explicit TFlatGP(QWidget *parent = nullptr);
    ~TFlatGP() override;

    QColor Color() const { return m_color; }
    void SetColor(const QColor &c) { m_color = c; update(); }
    QColor ColorShadow() const { return m_colorShadow; }
    void SetColorShadow(const QColor &c) { m_colorShadow = c; update(); }
    QColor ColorBorder() const { return m_colorBorder; }
    void SetColorBorder(const QColor &c) { m_colorBorder = c; update(); }
    int EdgeBorders() const { return m_edges; }
    // Bits above 15 are dropped, so EdgeBorders reads back masked.
    void SetEdgeBorders(int edges) { m_edges = edges & ebAll; update(); }
    QColor BeginColor() const { return m_beginColor; }
    void SetBeginColor(const QColor &c);
    QColor OverColor() const { return m_overColor; }
    void SetOverColor(const QColor &c);
    TFlatStyle FlatStyle() const { return m_flatStyle; }
    void SetFlatStyle(TFlatStyle style);
    TFlatX FlatX() const { return m_flatX; }
    void SetFlatX(TFlatX side);
    bool Round() const { return m_round; }
    void SetRound(bool on) { m_round = on; update(); }
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool on) { m_transparent = on; update(); }
    QPixmap Glyph() const { return m_glyph; }
    // ImageWidth and ImageHeight follow the new glyph only after the next paint.
    void SetGlyph(const QPixmap &glyph) { m_glyph = glyph; update(); }
    bool Stretch() const { return m_stretch; }
    void SetStretch(bool on) { m_stretch = on; update(); }
    bool MouseFlat() const { return m_mouseFlat; }
    void SetMouseFlat(bool on) { m_mouseFlat = on; update(); }
    int ModalResult() const { return m_modalResult; }
    // No repaint: the value matters only when the button is clicked.
    void SetModalResult(int result) { m_modalResult = result; }
    Qt::Alignment Alignment() const { return m_alignment; }
    void SetAlignment(Qt::Alignment a) { m_alignment = a; update(); }
    int ImageWidth() const { return m_imageWidth; }
    // Set by paintEvent, so they stay 0 until the first paint.
    int ImageHeight() const { return m_imageHeight; }

    // Compares with the one shared pointer, so at most one button in the program reports hot.
    bool IsHot() const { return s_hot == this; }
    // The program's hot button, if any.
    static TFlatGP *HotButton() { return s_hot; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    static void MakeHot(TFlatGP *button);
    static void Cool();
    static void CheckHot();
    bool PointerOver() const;
    void ApplyModalResult();
    // Returns a reference to the cached m_strip, valid until the next rebuild.
    const QImage &GradientStrip();

    // m_colorShadow is the background while hot; m_colorBorder colours the edge lines.
    QColor m_color, m_colorShadow{160, 158, 131}, m_colorBorder{0, 128, 0};
    int m_edges = ebAll;
    QColor m_beginColor{128, 128, 128}, m_overColor{255, 255, 255};
    TFlatStyle m_flatStyle = fsNone;
    TFlatX m_flatX = FxTop;
    // Round also turns on antialiasing for the background.
    bool m_round = false, m_transparent = false, m_stretch = false, m_mouseFlat = false;
    QPixmap m_glyph;
    int m_modalResult = mrNone;
    Qt::Alignment m_alignment = Qt::AlignHCenter;
    int m_imageWidth = 0, m_imageHeight = 0;
    QImage m_strip;
    // Starts dirty so the first gradient paint builds the strip.
    bool m_stripDirty = true;

    // Program-wide: shared by every button, not one per instance.
    static inline QPointer<TFlatGP> s_hot;
    static inline QPointer<QTimer> s_timer;
};

} // namespace vantrel::chart
