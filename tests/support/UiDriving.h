#pragma once
// Driving widgets as a person would, for the window tests (header-only: QtWidgets users).
#include <QAbstractItemView>
#include <QTest>
#include <QWidget>

namespace testsupport {

// What a person's double-click delivers: press, release, double-click, release.
inline void DoubleClick(QWidget *target, QPoint pos)
{
    QTest::mouseClick(target, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(target, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(target, Qt::LeftButton, {}, pos);
}

inline QPoint CellCentre(QAbstractItemView &view, int row, int col)
{
    return view.visualRect(view.model()->index(row, col)).center();
}

inline void DoubleClickCell(QAbstractItemView &view, int row, int col)
{
    DoubleClick(view.viewport(), CellCentre(view, row, col));
}

inline void ClickCell(QAbstractItemView &view, int row, int col)
{
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, CellCentre(view, row, col));
}

} // namespace testsupport
