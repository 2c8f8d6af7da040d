/*
 * Builds the alerts window: an add row (product, bid or ask, above or below, level, note, button),
 * a message label, the alerts table and the two remove buttons. The window keeps no alert state of
 * its own. Adding and removing go to TPriceAlerts, whose Changed signal calls Rebuild, which
 * refills every row and carries the chosen alert's selection over by its id. Each alert's id sits
 * in the user data of its first cell, which is how AlertOfRow maps a row back to an alert. The
 * level box is prefilled from the last tick, or from the product's stored price, whenever the
 * product or the price side changes.
 */
#include "AlertsWindow.h"

#include "DeskTexts.h"
#include "app/AppDM.h"
#include "dialogs/BaseDlgEx.h"
#include "foundation/ToolsUtils.h"
#include "trading/PriceAlerts.h"

#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

TAlertsWindow::TAlertsWindow(TAppDM &dm, TPriceAlerts &alerts, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_dm(dm)
    , m_alerts(alerts)
{
    setObjectName(QStringLiteral("TAlertsWindow"));
    setWindowTitle(DeskText(dm, "AlertsTitle"));
    auto *root = new QVBoxLayout(this);
    root->setSpacing(6);

    // The add row.
    auto *add = new QHBoxLayout;
    m_symbol = new QComboBox(this);
    m_symbol->setObjectName(QStringLiteral("cmbAlertSymbol"));
    m_price = new QComboBox(this);
    m_price->setObjectName(QStringLiteral("cmbAlertPrice"));
    m_price->addItem(dm.Resources.GetText(QString(), QStringLiteral("Bid"), QStringLiteral("卖价")), int(TAlertPrice::Bid));
    m_price->addItem(dm.Resources.GetText(QString(), QStringLiteral("Ask"), QStringLiteral("买价")), int(TAlertPrice::Ask));
    m_direction = new QComboBox(this);
    m_direction->setObjectName(QStringLiteral("cmbAlertDirection"));
    m_direction->addItem(DeskText(dm, "AlertAbove"), int(TAlertDirection::Above));
    m_direction->addItem(DeskText(dm, "AlertBelow"), int(TAlertDirection::Below));
    m_level = new QDoubleSpinBox(this);
    m_level->setObjectName(QStringLiteral("edtAlertLevel"));
    // The spin box clamps both typed and prefilled levels to this range.
    m_level->setRange(0, 10000000);
    m_level->setMinimumWidth(100);
    m_note = new QLineEdit(this);
    m_note->setObjectName(QStringLiteral("edtAlertNote"));
    m_note->setPlaceholderText(DeskText(dm, "AlertNotePlaceholder"));
    m_note->setMaxLength(200);
    m_add = new QPushButton(DeskText(dm, "AlertAdd"), this);
    m_add->setObjectName(QStringLiteral("btnAlertAdd"));
    add->addWidget(m_symbol);
    add->addWidget(m_price);
    add->addWidget(m_direction);
    add->addWidget(m_level);
    add->addWidget(m_note, 1);
    add->addWidget(m_add);
    root->addLayout(add);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lblAlertMessage"));
    m_message->setWordWrap(true);
    root->addWidget(m_message);

    // The table starts with no rows and ColCount columns, and the header labels follow the order
    // of TColumn.
    m_table = new QTableWidget(0, ColCount, this);
    m_table->setObjectName(QStringLiteral("tblAlerts"));
    m_table->setHorizontalHeaderLabels({DeskText(dm, "AlertColSymbol"), DeskText(dm, "AlertColPrice"),
                                        DeskText(dm, "AlertColDirection"), DeskText(dm, "AlertColLevel"),
                                        DeskText(dm, "AlertColNote"), DeskText(dm, "AlertColState"),
                                        DeskText(dm, "AlertColFiredAt"), DeskText(dm, "AlertColFiredPrice")});
    // The table is read only, and with single row selection currentRow names at most one alert.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    root->addWidget(m_table, 1);

    auto *buttons = new QHBoxLayout;
    m_remove = new QPushButton(DeskText(dm, "AlertRemove"), this);
    m_remove->setObjectName(QStringLiteral("btnAlertRemove"));
    m_removeFired = new QPushButton(DeskText(dm, "AlertRemoveFired"), this);
    m_removeFired->setObjectName(QStringLiteral("btnAlertRemoveFired"));
    buttons->addWidget(m_remove);
    buttons->addWidget(m_removeFired);
    buttons->addStretch();
    root->addLayout(buttons);

    connect(m_add, &QPushButton::clicked, this, &TAlertsWindow::AddAlert);
    // Pressing Return in the note adds the alert, just as the button does.
    connect(m_note, &QLineEdit::returnPressed, this, &TAlertsWindow::AddAlert);
    connect(m_remove, &QPushButton::clicked, this, &TAlertsWindow::RemoveChosen);
    connect(m_removeFired, &QPushButton::clicked, this, &TAlertsWindow::RemoveFired);
    // Only the product and the price side refill the level; changing the direction keeps a typed
    // level.
    connect(m_symbol, &QComboBox::currentIndexChanged, this, &TAlertsWindow::prefillLevel);
    connect(m_price, &QComboBox::currentIndexChanged, this, &TAlertsWindow::prefillLevel);
    // Changed also covers firing, so fired rows update while the window is open.
    connect(&alerts, &TPriceAlerts::Changed, this, &TAlertsWindow::Rebuild);

    // The products are filled before the first Rebuild; fillSymbols already prefills the level for
    // the first product.
    fillSymbols();
    Rebuild();
    resize(820, 360);
}

void TAlertsWindow::fillSymbols()
{
    // The blocker keeps clear and addItem from calling prefillLevel once per item; a single
    // prefill follows the loop.
    const QSignalBlocker block(m_symbol);
    m_symbol->clear();
    for (int i = 0; i < m_dm.Products.Count(); ++i) {
        const TProductItem *p = m_dm.Products.Items(i);
        // The symbol is kept as item data, which currentData and ChooseSymbol's findData read.
        m_symbol->addItem(p->sName, p->Symbol);
    }
    prefillLevel();
}

void TAlertsWindow::ChooseSymbol(const QString &symbol)
{
    // MatchFixedString matches the text ignoring case. An unknown symbol keeps the current choice
    // but still prefills its level.
    const int index = m_symbol->findData(symbol, Qt::UserRole, Qt::MatchFixedString);
    if (index >= 0)
        m_symbol->setCurrentIndex(index);
    prefillLevel();
}

void TAlertsWindow::prefillLevel()
{
    const TProductItem *p = m_dm.Products.FindProduct(m_symbol->currentData().toString());
    // An unknown product, such as an empty box, leaves the level and its decimals as they were.
    if (!p)
        return;
    // The digits are clamped to 0 to 8 and the step is one unit of the last digit: a product of 5
    // digits gets 5 decimals and a step of 0.00001.
    m_level->setDecimals(std::clamp(p->Digit, 0, 8));
    m_level->setSingleStep(std::pow(10.0, -std::clamp(p->Digit, 0, 8)));
    TTickRecord tick{};
    // The product's stored price is the fallback, replaced by the last tick's price when the tick
    // store has one.
    double price = m_price->currentData().toInt() == int(TAlertPrice::Ask) ? p->Ask : p->Bid;
    if (m_dm.TickContainer.GetLastTick(p->Symbol, tick))
        price = m_price->currentData().toInt() == int(TAlertPrice::Ask) ? tick.Ask : tick.Bid;
    m_level->setValue(price);
}

void TAlertsWindow::showMessage(const QString &text, bool bad)
{
    // Refusals are shown in red and successes in green.
    m_message->setStyleSheet(bad ? QStringLiteral("color:#d00000;") : QStringLiteral("color:#006e28;"));
    m_message->setText(text);
}

bool TAlertsWindow::AddAlert()
{
    const QString symbol = m_symbol->currentData().toString();
    const auto price = TAlertPrice(m_price->currentData().toInt());
    const auto direction = TAlertDirection(m_direction->currentData().toInt());
    QString msg;
    int id = 0;
    const TProductItem *p = m_dm.Products.FindProduct(symbol);
    const int digits = DigitsOf(p);
    const QString name = p ? p->sName : symbol;
    const QString kind = m_price->currentText(), level = FormatPrice(digits, false, QString(), m_level->value());
    // Add fills msg with its reason on refusal; the id it returns is not used here.
    if (!m_alerts.Add(symbol, price, direction, m_level->value(), m_note->text().trimmed(), msg, &id)) {
        // The alerts' reason; a level the price has reached in the desk's language.
        TTickRecord tick{};
        // The alerts' reason is replaced only when a current price is known and the level is
        // already reached. For example, with Above, a level of 1.1000 and a bid now at 1.1025, the
        // message names 1.1025. Zero prices keep the original reason.
        if (p && m_dm.TickContainer.GetLastTick(p->Symbol, tick)) {
            const double now = price == TAlertPrice::Ask ? tick.Ask : tick.Bid;
            TPriceAlert wanted;
            wanted.Direction = direction;
            wanted.Level = m_level->value();
            if (now > 0 && m_level->value() > 0 && wanted.ReachedBy(now))
                msg = FillPlaceholders(DeskText(m_dm, "AlertAlreadyReached"),
                                       {name, kind, FormatPrice(digits, false, QString(), now),
                                        DeskText(m_dm, direction == TAlertDirection::Above ? "AlertAtOrAbove" : "AlertAtOrBelow"),
                                        level});
        }
        showMessage(msg, true);
        return false;
    }
    // The single placeholder takes the name, side, direction and level joined by spaces.
    showMessage(FillPlaceholders(DeskText(m_dm, "AlertAdded"), {QStringList{name, kind, m_direction->currentText(), level}.join(QLatin1Char(' '))}),
                false);
    // The note is cleared only on success, so a refused entry can be corrected and tried again.
    m_note->clear();
    return true;
}

int TAlertsWindow::AlertOfRow(int row) const
{
    const QTableWidgetItem *item = m_table->item(row, ColSymbol);
    // A row of -1 (nothing chosen) or past the end has no item and yields 0.
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

bool TAlertsWindow::RemoveChosen()
{
    const int id = AlertOfRow(m_table->currentRow());
    // An id of 0 returns false without asking the alerts to remove anything.
    return id != 0 && m_alerts.Remove(id);
}

void TAlertsWindow::RemoveFired()
{
    m_alerts.RemoveFired();
}

void TAlertsWindow::Rebuild()
{
    // The chosen id is read before the cells are replaced, since the old items, and with them the
    // ids, go away.
    const int chosen = AlertOfRow(m_table->currentRow());
    const QList<TPriceAlert> alerts = m_alerts.Alerts();
    // The row count is trimmed or extended, then every cell gets a new item, which the table owns.
    m_table->setRowCount(int(alerts.size()));
    const QString bid = m_dm.Resources.GetText(QString(), QStringLiteral("Bid"), QStringLiteral("卖价"));
    const QString ask = m_dm.Resources.GetText(QString(), QStringLiteral("Ask"), QStringLiteral("买价"));
    const QString above = DeskText(m_dm, "AlertAbove"), below = DeskText(m_dm, "AlertBelow");
    const QString active = DeskText(m_dm, "AlertActive"), fired = DeskText(m_dm, "AlertFired");
    int row = 0, chosenRow = -1;
    for (const TPriceAlert &a : alerts) {
        const TProductItem *p = m_dm.Products.FindProduct(a.Symbol);
        const int digits = DigitsOf(p);
        const QString cells[ColCount] = {
            p ? p->sName : a.Symbol,
            a.Price == TAlertPrice::Bid ? bid : ask,
            a.Direction == TAlertDirection::Above ? above : below,
            FormatPrice(digits, false, QString(), a.Level),
            a.Note,
            a.Fired ? fired : active,
            a.Fired ? QDateTime::fromSecsSinceEpoch(a.FiredAt).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString(),
            a.Fired ? FormatPrice(digits, false, QString(), a.FiredPrice) : QString(),
        };
        for (int c = 0; c < ColCount; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            if (c == ColLevel || c == ColFiredPrice)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (a.Fired) {
                // Fired rows are drawn in grey, with their state cell in bold red.
                item->setForeground(c == ColState ? QColor(200, 40, 20) : QColor(110, 110, 110));
                if (c == ColState) {
                    QFont f = item->font();
                    f.setBold(true);
                    item->setFont(f);
                }
            }
            m_table->setItem(row, c, item);
        }
        // The alert id is stored in the first cell, where AlertOfRow reads it back.
        m_table->item(row, ColSymbol)->setData(Qt::UserRole, a.Id);
        if (a.Id == chosen)
            chosenRow = row;
        ++row;
    }
    m_table->resizeColumnsToContents();
    // The selection is restored only when the chosen alert is still listed.
    if (chosenRow >= 0)
        m_table->selectRow(chosenRow);
    // The button is enabled only when some alert has fired: with 3 alerts of which 2 are active,
    // it is on.
    m_removeFired->setEnabled(m_alerts.ActiveCount() < alerts.size());
}
