/*
 * Builds a top-level news window: a white header strip holding a bold, selectable, wrapped
 * plain-text label, a thin rule, then a TSafeTextBrowser that fills the rest. ShowNews fills the
 * header and the browser. An event filter on the browser's viewport turns a double-click into
 * hide().
 */
#include "FormNewsDetail.h"

#include "uikit/UiFonts.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

TFormNewsDetail::TFormNewsDetail(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TFormNewsDetail"));
    setWindowTitle(QStringLiteral("市场新闻"));
    resize(680, 480);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("pnlHeader"));
    // The Window colour of the palette is painted only when auto-fill is on.
    strip->setAutoFillBackground(true);
    QPalette white = strip->palette();
    white.setColor(QPalette::Window, Qt::white);
    strip->setPalette(white);
    auto *stripLayout = new QVBoxLayout(strip);
    stripLayout->setContentsMargins(12, 10, 12, 10);
    m_header = new QLabel(strip);
    m_header->setObjectName(QStringLiteral("lblHeader"));
    // Titles come from outside and are shown as plain text, never as markup.
    m_header->setTextFormat(Qt::PlainText);
    m_header->setWordWrap(true);
    m_header->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = UiFont(QStringLiteral("宋体"), 11);
    bold.setBold(true);
    m_header->setFont(bold);
    stripLayout->addWidget(m_header);
    root->addWidget(strip);

    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    rule->setStyleSheet(QStringLiteral("color: #d0d7de;"));
    root->addWidget(rule);

    m_viewer = new TSafeTextBrowser(this);
    m_viewer->setObjectName(QStringLiteral("HtmlViewer"));
    m_viewer->setFrameShape(QFrame::NoFrame);
    m_viewer->setFont(UiFont(QStringLiteral("宋体"), 10));
    m_viewer->document()->setDocumentMargin(12);
    QPalette page = m_viewer->palette();
    page.setColor(QPalette::Base, Qt::white);
    m_viewer->setPalette(page);
    // Mouse events reach the viewport, not the browser itself, so the filter sits there.
    m_viewer->viewport()->installEventFilter(this);
    root->addWidget(m_viewer, 1);
}

void TFormNewsDetail::ShowNews(const QString &time, const QString &title, const QString &descriptionHtml)
{
    // The time and the title are separated by two spaces.
    m_header->setText(QStringLiteral("%1  %2").arg(time, title));
    m_viewer->ShowHtml(descriptionHtml);
}

QString TFormNewsDetail::HeaderText() const
{
    return m_header->text();
}

bool TFormNewsDetail::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_viewer->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        hide();
        // The event is consumed, so the browser does not also act on the double-click.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
