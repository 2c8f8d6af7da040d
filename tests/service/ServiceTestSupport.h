#pragma once
// Shared pieces of the service window tests: message boxes and opened addresses recorded
// instead of shown, modal dialogs driven while they run (widgets by name: dialogtest).
#include "dialogs/DialogTestSupport.h"
#include "foundation/ToolsUtils.h"
#include "support/DeskFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace servicetest {

// Message boxes and the system's opener, recorded.
struct TRecorder
{
    static inline QStringList &infos = dialogtest::TBoxes::infos;
    static inline QStringList opened;
    static inline bool openerWorks = true;
    static void Install()
    {
        dialogtest::TBoxes::Install();
        opened.clear();
        openerWorks = true;
        SetOpenUrlHook([](const QString &address) {
            opened << address;
            return openerWorks;
        });
    }
    static void Remove()
    {
        SetDialogHooks(nullptr, nullptr);
        SetOpenUrlHook(nullptr);
    }
};

// Runs open(), which shows a modal dialog of type T, and calls onDialog with that dialog
// once it runs; onDialog must close it. False when no such dialog came up.
template <class T> bool WithModal(const std::function<void()> &open, const std::function<void(T &)> &onDialog)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (seen)
            return;
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            seen = true;
            poll.stop();
            onDialog(*dialog);
        }
    });
    poll.start();
    open();
    poll.stop();
    return seen;
}

using dialogtest::Child;
using dialogtest::Click;

} // namespace servicetest
