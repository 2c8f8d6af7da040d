#pragma once
// TQXChartXMng: the main window's charts, one closable tab per chart along the bottom
// edge (at most five). It holds what every chart needs (the bar-history server and proxy,
// the server time zone, the shared indicator library, the tick store), opens charts by
// symbol and period, passes every tick to every chart, changes the active chart's
// period, acts on the active chart for the main window's chart tools, and runs the
// indicator settings dialog.
//
// The connection settings (TConnectionSettings: Host, Port, ProxyType, ProxyHost,
// ProxyPort, ProxyUser, ProxyPassword) are the configuration's TickCenter_Host,
// TickCenter_Port and proxy settings; they are copied into every chart that is opened.
#include "DrawingStore.h"
#include "Indicators.h"
#include "foundation/AppPaths.h"
#include "foundation/TickRecord.h"
#include "net/ConnectionSettings.h"
#include "records/SymbolKey.h"
#include "trading/TradeTypes.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <functional>

class TSYSResources;
class TTickContainer;

namespace vantrel::chart {

class TfrmStockChart;

// One tab: the chart frame it owns and its key, the symbol and period it was opened with.
class TQXChartTabSheet : public QWidget {
    Q_OBJECT
public:
    explicit TQXChartTabSheet(QWidget *parent = nullptr);
    TfrmStockChart *Frame() const { return m_frame; }
    QString Symbol;  // empty for the placeholder tab
    int Period = 30; // minutes, as opened (a later period change keeps it)
    bool Matches(const QString &symbol, int period) const;

private:
    TfrmStockChart *m_frame;
};

class TQXChartXMng : public QTabWidget, public TConnectionSettings {
    Q_OBJECT
public:
    static constexpr int kMaxTabs = 5;
    static constexpr int kPlaceholderPeriod = 30;
    static constexpr double kDayCutOff = 0.25; // 6:00

    // Loads the indicator library and reads the chart template ("chartind.dat") from the
    // program's folders: one folder when programDir names one, else the running program's.
    explicit TQXChartXMng(QWidget *parent = nullptr, const QString &programDir = QString());
    TQXChartXMng(QWidget *parent, const TAppFolders &folders);
    ~TQXChartXMng() override;

    // ---- settings ----
    // The server time zone (8 until the main window sets "ServerTimeZone").
    void SetServerTimeZone(int hours) { m_timeZone = hours; }
    int ServerTimeZone() const { return m_timeZone; }
    // The tick store whose current tick brings a fresh chart up to date (not owned).
    void SetTickStore(TTickContainer *ticks);
    TTickContainer *TickStore() const { return m_ticks; }
    // Design mode: the indicator settings dialog adds, deletes and edits definitions.
    void SetDesignMode(bool on) { m_designMode = on; }
    bool DesignMode() const { return m_designMode; }
    // Localized texts for the charts' menus and the dialogs (not owned).
    void SetTexts(TSYSResources *texts);
    formula::TIndicators &Indicators() { return m_indicators; }
    const TAppFolders &Folders() const { return m_folders; }

    // ---- tabs ----
    // The empty tab shown before the first chart (key: no symbol, period 30): it becomes
    // the active tab and the first chart opened takes it over. None with five tabs.
    TfrmStockChart *CreatePlaceholder();
    // Opens (or activates) the chart of a symbol and period: an existing tab with that key
    // (symbol ignoring case, the period it was opened with) becomes active; otherwise a
    // new tab (or the placeholder) gets the chart, the template's indicators and the
    // active place, and requests its history. Returns the chart, or none when five tabs
    // are open, the symbol is empty, or the tab was closed while it connected.
    TfrmStockChart *OpenChart(const QString &name, const QString &symbol, const QString &dataSymbol, int digits,
                              int period);
    // Changes the period of the active chart (its caption follows; its key keeps the
    // period it was opened with). Nothing on the placeholder tab. True when the new
    // history was requested.
    bool ChangePeriod(int minutes);
    // Passes a tick to every chart (each bar store keeps its own symbol's ticks).
    void ApplyTick(const TTickRecord &tick) { ApplyTick(tick, TTickSymbol(tick)); }
    // The same with the tick's symbol worked out by the caller.
    void ApplyTick(const TTickRecord &tick, const TTickSymbol &symbol);
    // The charts show the moves of their newest bars once, at TicksDone (the desk calls it
    // at its refresh beat; see TfrmStockChart::SetBarsPerDelivery); for charts opened later
    // too.
    void SetBarsPerDelivery(bool on);
    void TicksDone();
    // The chart of the active tab (the placeholder's too), or none.
    TfrmStockChart *ActiveChart() const;
    TQXChartTabSheet *Sheet(int index) const;
    // The tab whose key matches, or -1.
    int FindTab(const QString &symbol, int period) const;
    // Closes a tab (a lone tab stays); the tab and its chart are freed by the event loop.
    bool CloseTab(int index);

    // ---- the main window's chart commands, on the active chart ----
    void ZoomIn();
    void ZoomOut();
    void ShowCrossHair();
    void RemoveIndicators();
    // 0: candles, 1: open-high-low-close bars, 2: a line of the closes.
    void SetKStyle(int style);
    // Auto scroll of every chart (on by default; new charts take it): on, each chart
    // returns to its newest bar and follows new bars again.
    void SetAutoScroll(bool on);
    bool AutoScroll() const { return m_autoScroll; }
    // The file that keeps the account's drawings (TDrawingStore::FileFor); every chart
    // then shows the figures kept for its symbol and period and keeps every change. An
    // empty name keeps nothing.
    bool SetDrawingsFile(const QString &file);
    const TDrawingStore &Drawings() const { return m_drawings; }
    // The active chart's picture: a PNG file (asks for it) or the clipboard.
    void SavePicture();
    void CopyPicture();
    // Arms a drawing tool (2, 7, 10, 11, 17, 19, 20 or 24) in the tools' colour.
    void StartDrawing(int toolCode);
    // The indicator settings dialog on the shared library; on OK the library is saved
    // and every chart rebuilds its panes. True on OK.
    bool ShowIndicatorSettings();

    // "M1", "M10", "H2", "MN", ...; empty for other minutes.
    static QString PeriodCaption(int minutes);
    // "name,caption".
    static QString TabCaption(const QString &name, int minutes);
    // The indicator names of "chartind.dat": lines trimmed, empty ones skipped, at most as
    // many as the chart has panes. Empty when the file is missing or holds none.
    QStringList TemplateNames() const;

signals:
    void OnSymbolTrade(QObject *Sender, const QString &Symbol, TTradeType TradeType);
    // The active tab changed to a chart (or the placeholder took its first chart).
    void OnChartActiveEvent(const QString &Symbol, int Perion);
    void OnSymbolShowKLineEvent(QObject *Sender, const QString &Symbol, double iOpen, double iHigh, double iLow,
                                double iClose, const QDateTime &dt);

protected:
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private:
    void Configure(TfrmStockChart &frame, bool quickDisplay);
    void ActiveChanged();
    void UpdateCloseButtons();
    QList<TfrmStockChart *> Frames() const;
    void ForEachFrame(const std::function<void(TfrmStockChart &)> &fn) const;

    TAppFolders m_folders;
    int m_timeZone = 8;
    TTickContainer *m_ticks = nullptr;
    bool m_designMode = false;
    bool m_autoScroll = true;
    TDrawingStore m_drawings;
    QSet<QString> m_drawingsReported;
    void RestoreDrawings(TfrmStockChart &frame);
    void KeepDrawings(TfrmStockChart &frame);
    TSYSResources *m_texts = nullptr;
    formula::TIndicators m_indicators;
    // The charts in tab order, for the tick path: gathered again after a tab came or went.
    std::vector<TfrmStockChart *> m_tickFrames;
    bool m_tickFramesKnown = false;
    bool m_barsPerDelivery = false;
    // The charts that ticks may reach, gathered again after a tab came or went.
    const std::vector<TfrmStockChart *> &tickFrames();
    // Calls f with each of frames; with several, a frame closed by an earlier call is
    // skipped (a frame's bar update may close tabs).
    template <class List, class F>
    void callEach(const List &frames, F &&f);
};

} // namespace vantrel::chart
