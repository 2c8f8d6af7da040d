#pragma once
// Pointer moves sent straight to a widget, with or without a held button.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace charttest {

inline void MoveTo(QWidget &w, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(pos), QPointF(w.mapToGlobal(pos)), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

inline void MoveWithButton(QWidget &w, QPoint pos) { MoveTo(w, pos, Qt::LeftButton); }

} // namespace charttest
