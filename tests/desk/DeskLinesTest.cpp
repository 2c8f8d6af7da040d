// The main window's text lines: the caption, the account line with its risk colour, the
// bar hint; server texts never become markup.
#include "desk/FigureLineView.h"
#include "grids/TemplateLineView.h"
#include "desk/DeskLines.h"
#include "foundation/SYSResources.h"
#include "records/Customers.h"
#include "records/SYSParams.h"

#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <QPaintEvent>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <set>

namespace {

// A customer whose risk ratio is exactly the given one (equity / used margin x 100).
TCustomerItem customerAt(double riskRatio)
{
    TCustomerItem c;
    c.CustId = "DM000042";
    c.FirstName = "Test";
    c.Balance = 12345.678;
    c.usedMrg = riskRatio == 0 ? 0 : 10000;
    c.Equity = riskRatio * 100;
    c.MTMpl = -12.5;
    c.usblMrg = 2345.5;
    return c;
}

QString plain(const QString &html)
{
    QTextDocument d;
    d.setHtml(html);
    return d.toRawText(); // no space for a non-breaking one
}

// The region of a widget's last paint.
struct TPaints : QObject
{
    QRegion last;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            last = static_cast<QPaintEvent *>(e)->region();
        return false;
    }
};

} // namespace

TEST(DeskLines, AccountLineTurnsRedNearForcedLiquidation)
{
    TSYSParams params; // no Account_ForceSell: 70
    const struct
    {
        double risk;
        bool red;
    } cases[] = {{89.99, true}, {90.00, false}, {50.0, true}, {0.0, false}, {250.0, false}};
    for (const auto &c : cases) {
        const QString line = AccountLineText(customerAt(c.risk), params);
        EXPECT_EQ(line.startsWith("<font color=\"#FF0000\">"), c.red) << c.risk;
        EXPECT_EQ(line.endsWith("</font>"), c.red) << c.risk;
    }
    const QString line = AccountLineText(customerAt(89.99), params);
    EXPECT_EQ(plain(line), QString::fromUtf8("账户 DM000042\u00a0\u00a0\u00a0\u00a0余额 12,345.68\u00a0\u00a0\u00a0\u00a0"
                                             "净值 8,999.00\u00a0\u00a0\u00a0\u00a0浮动盈亏 -12.50\u00a0\u00a0\u00a0\u00a0"
                                             "可用预付款 2,345.50\u00a0\u00a0\u00a0\u00a0已用预付款 10,000.00"
                                             "\u00a0\u00a0\u00a0\u00a0风险率 89.99%"));
}

TEST(DeskLines, ServerTextNeverBecomesMarkup)
{
    TCustomerItem c = customerAt(120);
    c.CustId = "<img src=x><b>%1 & %2</b>";
    const QString line = AccountLineText(c, TSYSParams());
    EXPECT_FALSE(line.contains("<img")) << line.toStdString();
    EXPECT_TRUE(plain(line).startsWith(QString::fromUtf8("账户 <img src=x><b>%1 & %2</b>"))) << plain(line).toStdString();
    EXPECT_TRUE(plain(line).contains("12,345.68")) << "placeholders in the id are not filled";

    c.FirstName = "Lee <i>";
    EXPECT_EQ(ExplorerCaption("Vantrel Trade System", QString::fromUtf8("模拟账户"), c),
              QString::fromUtf8("Vantrel Trade System (模拟账户) <img src=x><b>%1 & %2</b>(Lee <i>)"))
        << "the caption is plain text";
}

TEST(DeskLines, BarHintInTheChartsDigits)
{
    const QString hint = BarHintText(1.0851, 1.08626, 1.0849, 1.086, QDateTime(QDate(2026, 3, 2), QTime(9, 30)), 4);
    EXPECT_EQ(plain(hint), QString::fromUtf8("开:1.0851\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0高:1.0863\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0"
                                             "低:1.0849\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0收:1.0860\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0"
                                             "时间:2026.03.02 09:30"));
}

// The desk looks a line's labels up once per language file: a text changed in the same
// file waits, another file (a login in another language) brings its own.
TEST(DeskLines, LineLabelsFollowTheLanguageFile)
{
    TSYSResources texts;
    texts.SetText(QString(), "BarHintOpen", true, "Open");
    texts.FileName = "/tmp/English.lng";
    TLineLabels labels(BarHintLabels);
    EXPECT_EQ(labels.Of(texts).value(0), "Open");
    EXPECT_EQ(labels.Of(texts).value(1), QString::fromUtf8("高")) << "the built-in text where the file has none";
    texts.SetText(QString(), "BarHintOpen", true, "O");
    EXPECT_EQ(labels.Of(texts).value(0), "Open");
    texts.FileName = "/tmp/Other.lng";
    EXPECT_EQ(labels.Of(texts).value(0), "O");
    const TFigureLine hint = BarHintParts(1.0851, 1.0863, 1.0849, 1.086, BarHintTimeText(QDateTime(QDate(2026, 3, 2), QTime(9, 30))),
                                          4, labels.Of(texts));
    EXPECT_EQ(hint.Items.value(0), (QPair<QString, QString>("O", "1.0851")));
    EXPECT_EQ(hint.Items.value(4).second, "2026.03.02 09:30");
}

// The account line paints its items itself: the same text and about the width a rich-text
// label takes for it, red only when it warns, and a longer figure widens it.
TEST(DeskLines, FigureLineViewPaintsTheLineItHolds)
{
    const auto redPixels = [](QWidget &w) {
        const QImage image = w.grab().toImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
            }
        return red;
    };
    for (const double risk : {89.99, 250.0}) {
        const TFigureLine parts = AccountLineParts(customerAt(risk), TSYSParams());
        TFigureLineView view(QStringLiteral(" "), 4, AccountLineHtml);
        view.SetLine(parts);
        EXPECT_EQ(view.text(), AccountLineText(customerAt(risk), TSYSParams()));
        QTextDocument doc;
        doc.setDefaultFont(view.font());
        doc.setDocumentMargin(0);
        doc.setHtml(view.text());
        EXPECT_NEAR(view.width(), doc.idealWidth(), 6) << risk;
        EXPECT_GT(view.height(), 8);
        EXPECT_EQ(redPixels(view) > 20, parts.Warning) << risk;
    }
    TCustomerItem rich = customerAt(250);
    TFigureLineView view(QStringLiteral(" "), 4, AccountLineHtml);
    view.SetLine(AccountLineParts(rich, TSYSParams()));
    const int narrow = view.width();
    rich.Balance = 123456789.0;
    view.SetLine(AccountLineParts(rich, TSYSParams()));
    EXPECT_GT(view.width(), narrow);
}

// Under ticks the bar hint's close (its last price) changes: open, high and low are not
// repainted, nor is anything right of the line; a new time repaints right of the close.
TEST(DeskLines, FigureLineViewRepaintsFromTheFirstChangedItem)
{
    TPaints paints;
    const QDateTime time(QDate(2026, 12, 13), QTime(17, 0));
    TFigureLineView hint(QStringLiteral(":"), 6, BarHintHtml);
    hint.SetFitWidth(false);
    hint.resize(900, 20);
    hint.SetLine(BarHintParts(1.0841, 1.0852, 1.0839, 1.0848, time, 4, nullptr));
    hint.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hint));
    hint.installEventFilter(&paints);
    hint.SetLine(BarHintParts(1.0841, 1.0852, 1.0839, 1.0850, time, 4, nullptr));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !paints.last.isEmpty(); }, 1000));
    const QRect changed = paints.last.boundingRect();
    EXPECT_GT(changed.left(), 100) << "open, high and low stand";
    EXPECT_LT(changed.right(), 899) << "nothing right of the line";
    paints.last = {};
    hint.SetLine(BarHintParts(1.0841, 1.0852, 1.0839, 1.0850, time.addSecs(1800), 4, nullptr));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !paints.last.isEmpty(); }, 1000));
    EXPECT_GT(paints.last.boundingRect().left(), changed.left()) << "only the time changed";
}

// A figure of the same width repaints its own place only; a wider one moves the items after
// it, which are repainted too. Either way the view shows what a new view of the line shows.
TEST(DeskLines, FigureLineViewRepaintsOnlyFiguresThatChangedOrMoved)
{
    TPaints paints;
    const auto line = [](const QString &equity, const QString &floating) {
        TFigureLine l;
        l.Items = {{QStringLiteral("余额"), QStringLiteral("10,000.00")},
                   {QStringLiteral("净值"), equity},
                   {QStringLiteral("浮动盈亏"), floating},
                   {QStringLiteral("风险率"), QStringLiteral("12.50%")}};
        return l;
    };
    const auto fresh = [](const TFigureLine &l) {
        TFigureLineView view(QStringLiteral(" "), 4, AccountLineHtml);
        view.SetFitWidth(false);
        view.resize(700, 22);
        view.SetLine(l);
        return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // What the window shows, as the partial repaints left it.
    const auto shown = [](QWidget &w) {
        QCoreApplication::processEvents();
        return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    TFigureLineView view(QStringLiteral(" "), 4, AccountLineHtml);
    view.SetFitWidth(false);
    view.resize(700, 22);
    view.SetLine(line(QStringLiteral("10,020.00"), QStringLiteral("20.00")));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const int end = int(view.LineWidth());
    view.installEventFilter(&paints);

    view.SetLine(line(QStringLiteral("10,030.00"), QStringLiteral("30.00")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !paints.last.isEmpty(); }, 1000));
    // The columns painted: one digit of each figure changed, so those digits' columns, not
    // the whole figures nor the labels between them.
    std::set<int> columns;
    for (const QRect &r : paints.last)
        for (int x = r.left(); x <= r.right(); ++x)
            columns.insert(x);
    int spans = 0;
    for (const int x : columns)
        spans += !columns.count(x - 1);
    EXPECT_EQ(spans, 2) << "the two figures, not the labels between them";
    EXPECT_LT(paints.last.boundingRect().right(), end - 30) << "the risk ratio stands";
    const QFontMetrics metrics(view.font());
    EXPECT_LT(int(columns.size()), 2 * (metrics.horizontalAdvance(QLatin1Char('0')) + 8)) << "a digit and a margin each side, twice";
    EXPECT_LT(paints.last.boundingRect().height(), view.height()) << "the rows of the digits' ink";
    EXPECT_EQ(shown(view), fresh(view.Line()));

    paints.last = {};
    view.SetLine(line(QStringLiteral("9,970.00"), QStringLiteral("-30.00")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !paints.last.isEmpty(); }, 1000));
    EXPECT_GE(paints.last.boundingRect().right(), end - 10) << "narrower figures move the rest of the line";
    EXPECT_EQ(shown(view), fresh(view.Line()));
}

// A piece right after a changed figure, without a blank between them: the figure's
// repaint reaches the piece's first columns, which are drawn again (the pieces' glyphs
// decide, not their advances).
TEST(DeskLines, APieceTouchingAChangedFigureIsDrawnAgain)
{
    const auto make = [](TTemplateLineView &view, const QStringList &values) {
        view.SetTemplate(QStringLiteral("Bid%sWAsk%s"));
        view.resize(220, 24);
        view.SetValues(values);
    };
    TTemplateLineView view;
    make(view, {QStringLiteral("1.0841"), QStringLiteral("1.0843")});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    TPaints paints;
    view.installEventFilter(&paints);
    view.SetValues({QStringLiteral("1.0849"), QStringLiteral("1.0843")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !paints.last.isEmpty(); }, 1000));
    QCoreApplication::processEvents();
    const QImage shown = view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    TTemplateLineView fresh;
    make(fresh, {QStringLiteral("1.0849"), QStringLiteral("1.0843")});
    EXPECT_EQ(shown, fresh.grab().toImage().convertToFormat(QImage::Format_RGB32));
}
