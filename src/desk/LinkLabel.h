#pragma once
// A label that acts on a click (the login dialog's links, its close picture): a hand
// cursor, and Clicked when the left button is released over it while it is enabled.
#include <QLabel>
#include <QMouseEvent>

class TLinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget *parent = nullptr)
        : QLabel(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setTextFormat(Qt::PlainText);
    }

signals:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (isEnabled() && rect().contains(event->position().toPoint()) && event->button() == Qt::LeftButton)
            emit Clicked();
    }
};
