#pragma once
// Answers the modal windows that open while a script lives: each new one goes to the next
// scripted step; a message box without a step is recorded and closed with its default
// answer. Polls the active modal widget, so it also works inside the nested loop of a
// modal window that another modal window opened. A step must not run a nested loop
// itself (the polling timer does not fire inside its own slot): it sets values and
// closes the window, or schedules what opens the next one.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

namespace charttest {

class ModalScript {
public:
    using Step = std::function<void(QWidget *modal)>;

    ModalScript()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }

    // The next modal window goes to this step (which must close it).
    ModalScript &Then(Step step)
    {
        m_steps.push_back(std::move(step));
        return *this;
    }
    // The next modal window must be a message box: its text is recorded and the button
    // is pressed.
    ModalScript &ThenBox(QMessageBox::StandardButton button)
    {
        return Then([this, button](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box) {
                Unexpected << w->metaObject()->className();
                w->close();
                return;
            }
            Boxes << box->text();
            Press(box, button);
        });
    }

    QStringList Boxes;      // texts of the message boxes closed
    QStringList Unexpected; // modal windows that found no step and were no message box
    int StepsLeft() const { return int(m_steps.size()); }

private:
    // Clicks a button of the box, so the box reports it as the answer.
    static void Press(QMessageBox *box, QMessageBox::StandardButton button)
    {
        if (QAbstractButton *b = box->button(button)) b->click();
        else box->done(button);
    }

    void Poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        // A window is handled once: the one that opened a message box becomes the active
        // modal window again when the box closes.
        for (const QPointer<QWidget> &seen : m_seen)
            if (seen == modal) return;
        m_seen << modal;
        if (!m_steps.empty()) {
            Step step = std::move(m_steps.front());
            m_steps.pop_front();
            step(modal);
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            Boxes << box->text();
            Press(box, box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::Ok);
        } else {
            Unexpected << modal->metaObject()->className();
            modal->close();
        }
    }

    QTimer m_timer;
    QList<QPointer<QWidget>> m_seen;
    std::deque<Step> m_steps;
};

} // namespace charttest
