#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "upgrade/upgrade_windows.h"

namespace talvoro::test {

// Answers the upgrader's windows as a user would. It looks every 10 ms and acts from a fresh
// event (never inside its own timer slot), so a window that opens another modal window does
// not stall it.
class WindowDriver {
  public:
    WindowDriver() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(10);
    }

    // What to do with each window; the defaults answer "update", cancel a password request,
    // press OK/Yes in message boxes and close the finished progress window.
    std::function<void(TUpgradeQuestionForm*)> question = [](TUpgradeQuestionForm* f) {
        f->YesBtn->click();
    };
    std::function<void(TUpgradePasswordForm*)> password = [](TUpgradePasswordForm* f) {
        f->CancelBtn->click();
    };
    std::function<void(QMessageBox*)> box = [](QMessageBox* b) {
        b->button(b->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok)
            ->click();
    };
    std::function<void(TUpgradeProgressForm*)> progress = [](TUpgradeProgressForm* f) {
        if (f->Finished()) f->FinishBtn->click();
    };

    QStringList boxTexts;  // texts of the message boxes shown, in order
    QStringList boxTitles;
    int questions = 0;
    int progressWindows = 0;

  private:
    void Poll() {
        if (pending_) return;
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (modal == acting_) return;  // its answer is still being given
            pending_ = true;
            QTimer::singleShot(0, [this, window = QPointer<QWidget>(modal)] {
                pending_ = false;
                if (!window || !window->isVisible()) return;
                QPointer<QWidget> outer = acting_;
                acting_ = window;
                Act(window);
                acting_ = outer;
            });
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = dynamic_cast<TUpgradeProgressForm*>(w); form && form->isVisible()) {
                if (!seen_.contains(form)) {
                    seen_.append(form);
                    ++progressWindows;
                }
                pending_ = true;
                QTimer::singleShot(0, [this, window = QPointer<TUpgradeProgressForm>(form)] {
                    pending_ = false;
                    if (window && window->isVisible()) progress(window);
                });
            }
    }
    void Act(QWidget* window) {
        if (auto* q = dynamic_cast<TUpgradeQuestionForm*>(window)) {
            ++questions;
            question(q);
        } else if (auto* p = dynamic_cast<TUpgradePasswordForm*>(window)) {
            password(p);
        } else if (auto* b = dynamic_cast<QMessageBox*>(window)) {
            boxTexts << b->text();
            boxTitles << b->windowTitle();
            box(b);
        }
    }

    QTimer timer_;
    bool pending_ = false;
    QPointer<QWidget> acting_;
    QList<QWidget*> seen_;
};

}  // namespace talvoro::test
