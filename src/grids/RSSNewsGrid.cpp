/*
 * Shows the news feed's items as rows of time and headline. The feed, created with the grid as its
 * parent, reports each fetch through OnFetched; a successful fetch copies the items into m_shown
 * and rebuilds the rows. A double-click opens the item's description in a detail window that is
 * created on first use and then reused.
 */
#include "RSSNewsGrid.h"

#include "dialogs/FormNewsDetail.h"
#include "foundation/SYSResources.h"
#include "foundation/ToolsUtils.h"

#include <QHeaderView>

namespace {
const QStringList &defaultTitles()
{
    static const QStringList titles{QStringLiteral("时间"), QStringLiteral("标题")};
    return titles;
}
} // namespace

TQXRSSNewsGrid::TQXRSSNewsGrid(QWidget *parent)
    : TQXColGrid(parent)
    , m_feed(this)
{
    setObjectName(QStringLiteral("TQXRSSNewsGrid"));
    SetColumns({100, 400}, 2);
    for (int c = 0; c < 2; ++c) {
        Column(c).TitleAlignment = Qt::AlignHCenter;
        // Titles are looked up by key, and the built-in texts serve as the fallback.
        SetColumnTitle(c, GridTitle(TitleKey(c), defaultTitles()[c]));
    }
    // Headlines are cut at the grid's edge rather than scrolled sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalHeader()->setStretchLastSection(true);
    setTextElideMode(Qt::ElideRight);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The grid's width starts at the sum of its column widths.
    resize(ColumnsWidth(), height());
    m_feed.OnFetched = [this](bool ok) {
        if (ok)
            ShowItems();
    };
}

TQXRSSNewsGrid::~TQXRSSNewsGrid()
{
    // The callback is cleared first, so no fetch result reaches ShowItems of this grid from here
    // on.
    m_feed.OnFetched = nullptr;
    m_feed.Stop();
    // m_detail is a QPointer, so it is null, and the delete does nothing, when the window was
    // never made or is already gone.
    delete m_detail;
}

void TQXRSSNewsGrid::LoadTitles()
{
    LoadColumnTitles(defaultTitles());
}

std::optional<QColor> TQXRSSNewsGrid::CellTextColor(int, int)
{
    return std::nullopt;
}

void TQXRSSNewsGrid::StartNews()
{
    m_feed.Start();
}

QString TQXRSSNewsGrid::TimeText(const QString &pubDate)
{
    const std::optional<double> date = NewsPublicationDate(pubDate);
    if (!date)
        return {};
    // The date as NewsPublicationDate returns it is converted to Unix time before formatting.
    return UnixDateTimeText(QStringLiteral("yyyy.mm.dd hh:nn"), QStringLiteral("."), DelphiDateTimeToUnix(*date));
}

void TQXRSSNewsGrid::ShowItems()
{
    const QString key = currentKey();
    m_shown = m_feed.Items();
    beginRebuild();
    ClearRows();
    SetDataRowCount(int(m_shown.size()));
    for (int i = 0; i < int(m_shown.size()); ++i) {
        const TNewsFeedItem &item = m_shown[size_t(i)];
        // Keys are row positions, so after a refresh restoreCurrentKey keeps the same position
        // highlighted: key "3" stays on the fourth row even when a new headline has pushed the old
        // one down.
        SetRowKey(i, QString::number(i));
        SetCell(0, i, TimeText(item.PubDate));
        SetCell(1, i, NewsHeadline(item.Title));
    }
    endRebuild();
    restoreCurrentKey(key);
    viewport()->update();
}

void TQXRSSNewsGrid::CellDoubleClicked(int dataRow, int)
{
    if (dataRow >= 0 && dataRow < DataRowCount())
        ShowNewsItem(dataRow);
}

void TQXRSSNewsGrid::ShowNewsItem(int dataRow)
{
    // Checked against both m_shown and the row count, in case they differ.
    if (dataRow < 0 || dataRow >= int(m_shown.size()) || dataRow >= DataRowCount())
        return;
    if (!m_detail) {
        m_detail = new TFormNewsDetail(this);
        if (Resources())
            Resources()->TranslateForm(m_detail);
    }
    // The time and headline come from the cells as shown; the description comes from the stored
    // item.
    m_detail->ShowNews(GetCell(0, dataRow), GetCell(1, dataRow), m_shown[size_t(dataRow)].Description);
    m_detail->show();
    m_detail->raise();
    m_detail->activateWindow();
}
