/*
 * Builds a fixed-size about dialog with a picture on the left and, to its right, the product name,
 * the short company name, the version line and an HTML statement. Fill() takes all of them from a
 * TSoftDistribution record and draws a small candle chart when the record has no usable image.
 * ShowAbout() fills the dialog and then runs it. VersionLine() and StatementHtml() are static, so
 * their text rules stand on their own. Translate() keeps the record's title over any translated
 * one.
 */
#include "About.h"

#include "foundation/SYSResources.h"

#include "dialogs/SafeTextBrowser.h"
#include "foundation/SoftDistribution.h"
#include "foundation/ToolsUtils.h"
#include "uikit/UiFonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {
// The picture label's fixed size; both record images and the drawn chart are fitted to it.
constexpr int kPictureWidth = 168, kPictureHeight = 173;

// Our own picture when the distribution record brings none: a small candle chart.
QPixmap defaultPicture()
{
    QPixmap pixmap(kPictureWidth, kPictureHeight);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, 0, kPictureHeight);
    ground.setColorAt(0, QColor(0x1f, 0x3a, 0x68));
    ground.setColorAt(1, QColor(0x4f, 0x8a, 0xd0));
    QPainterPath frame;
    frame.addRoundedRect(QRectF(4, 4, kPictureWidth - 8, kPictureHeight - 8), 14, 14);
    p.fillPath(frame, ground);
    struct TCandle { int open, close, high, low; };
    // Values are y pixels from the top, and each wick runs from high to low.
    const TCandle candles[] = {{110, 90, 80, 120}, {92, 100, 84, 112}, {98, 70, 62, 104}, {72, 80, 60, 90}, {78, 46, 38, 86}};
    int x = 28;
    for (const TCandle &c : candles) {
        const bool up = c.close < c.open; // screen coordinates: up means a smaller y
        const QColor colour = up ? QColor(0xff, 0x5a, 0x5a) : QColor(0x6c, 0xe0, 0x8a);
        p.setPen(QPen(colour, 2));
        p.drawLine(x + 8, c.high, x + 8, c.low);
        // The body starts at the smaller of open and close and is at least 4 pixels tall. The
        // first candle (open 110, close 90) is up, so its body runs from y 90 to 110, filled with
        // the gradient's top colour and outlined.
        const QRect body(x, std::min(c.open, c.close), 16, std::max(4, std::abs(c.open - c.close)));
        if (up) {
            p.fillRect(body, QColor(0x1f, 0x3a, 0x68));
            p.drawRect(body);
        } else {
            p.fillRect(body, colour);
        }
        // Candles start at x 28 and step by 24, leaving 8 pixels between 16-pixel bodies.
        x += 24;
    }
    p.setPen(QPen(QColor(255, 255, 255, 200), 2));
    p.drawLine(24, 140, kPictureWidth - 24, 140);
    return pixmap;
}
} // namespace

TfrmAbout::TfrmAbout(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmAbout"));
    setFixedSize(490, 268);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 10);
    auto *body = new QHBoxLayout;
    root->addLayout(body, 1);
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("imgCompany"));
    m_picture->setFixedSize(kPictureWidth, kPictureHeight);
    m_picture->setAlignment(Qt::AlignCenter);
    body->addWidget(m_picture, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    body->addSpacing(12);
    body->addLayout(text, 1);
    m_product = new QLabel(this);
    m_product->setObjectName(QStringLiteral("lblProduct"));
    QFont big = UiFont(QStringLiteral("宋体"), 15);
    big.setBold(true);
    m_product->setFont(big);
    m_company = new QLabel(this);
    m_company->setObjectName(QStringLiteral("lblCompany"));
    m_company->setFont(UiFont(QStringLiteral("宋体"), 10));
    m_version = new QLabel(this);
    m_version->setObjectName(QStringLiteral("lblVersion"));
    m_version->setFont(UiFont(QStringLiteral("Tahoma"), 9));
    for (QLabel *l : {m_product, m_company, m_version}) {
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        text->addWidget(l);
    }
    m_statement = new TSafeTextBrowser(this);
    m_statement->setObjectName(QStringLiteral("pnlStatement"));
    m_statement->setFrameShape(QFrame::NoFrame);
    m_statement->setFont(UiFont(QStringLiteral("宋体"), 9));
    // The statement lets the dialog's background show through instead of a white page.
    m_statement->viewport()->setAutoFillBackground(false);
    m_statement->setStyleSheet(QStringLiteral("background: transparent;"));
    text->addSpacing(6);
    text->addWidget(m_statement, 1);
    auto *buttons = new QHBoxLayout;
    auto *exit = new QPushButton(QStringLiteral("退出"), this);
    exit->setObjectName(QStringLiteral("btnExit"));
    exit->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(exit);
    root->addLayout(buttons);
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
}

QString TfrmAbout::VersionLine(const QString &fileVersion)
{
    const QStringList parts = fileVersion.split(QLatin1Char('.'));
    // The text must have exactly four dot-separated parts, each a non-negative integer, or the
    // line is empty.
    if (parts.size() != 4)
        return {};
    int n[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        n[i] = parts[i].toInt(&ok);
        if (!ok || n[i] < 0)
            return {};
    }
    return QStringLiteral("Version: %1.%2%3 Build %4").arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3]);
}

QString TfrmAbout::StatementHtml(const QString &statement, const QString &compShortName)
{
    // Matches the placeholder in any letter case, so "<compshortname>" is replaced too. Escaping
    // makes a name like "A&B" show as text.
    static const QRegularExpression placeholder(QStringLiteral("<CompShortName>"), QRegularExpression::CaseInsensitiveOption);
    QString html = statement;
    return html.replace(placeholder, compShortName.toHtmlEscaped());
}

void TfrmAbout::Fill(const TSoftDistribution &distribution)
{
    setWindowTitle(distribution.SoftName);
    QPixmap picture;
    // An image that is empty or cannot be decoded falls back to the drawn chart. A decoded image
    // is scaled to fit within the label, keeping its proportions.
    if (!distribution.CompTitleImage.isEmpty() && picture.loadFromData(distribution.CompTitleImage))
        picture = picture.scaled(kPictureWidth, kPictureHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else
        picture = defaultPicture();
    m_picture->setPixmap(picture);
    m_product->setText(distribution.SoftName);
    m_company->setText(distribution.CompShortName);
    m_version->setText(VersionLine(FileVersionText(ExeFileName())));
    m_statement->ShowHtml(StatementHtml(distribution.SoftStatement, distribution.CompShortName));
}

void TfrmAbout::Translate(TSYSResources &texts)
{
    // TranslateForm may replace the title, so it is saved first and set back afterwards.
    const QString title = windowTitle();
    texts.TranslateForm(this, QStringLiteral("TfrmAbout"));
    // The title is the product's name, never a translation.
    setWindowTitle(title);
}

void TfrmAbout::ShowAbout(const TSoftDistribution &distribution)
{
    Fill(distribution);
    exec();
}
