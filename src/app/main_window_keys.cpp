// The main window without a mouse: Ctrl+1 … Ctrl+8 show the toolbar's panels with the
// focus in them, and the call and hang-up buttons have window-wide keys.
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include "app/main_window.h"
#include "telephony/call_panel.h"

namespace talvoro {
namespace {

QShortcut* Shortcut(QWidget* window, const QKeySequence& keys) {
    return new QShortcut(keys, window);
}

}  // namespace

void TMain::CreateShortcuts() {
    for (size_t i = 0; i < toolButtons.size(); ++i) {
        QToolButton* button = toolButtons[i];
        connect(Shortcut(this, QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i))),
                &QShortcut::activated, this, [this, button] {
                    button->click();
                    FocusShownPanel();
                });
    }
    connect(Shortcut(this, CallPanel::CallKeys()), &QShortcut::activated,
            PanelCall->RzBmpButtonSipCall, &QToolButton::click);
    connect(Shortcut(this, CallPanel::HangKeys()), &QShortcut::activated,
            PanelCall->RzBmpButtonSipHang, &QToolButton::click);
}

// The first control of the shown panel that Tab would reach past its page tabs: on the
// call page the dial box, elsewhere the panel's first field or button.
void TMain::FocusShownPanel() {
    for (QWidget* panel : BuiltPanels()) {
        if (!panel->isVisible()) continue;
        for (QWidget* w = panel->nextInFocusChain(); w != panel; w = w->nextInFocusChain()) {
            if (panel->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
                (w->focusPolicy() & Qt::TabFocus) && !qobject_cast<QTabBar*>(w) &&
                !qobject_cast<QTabWidget*>(w)) {
                w->setFocus(Qt::ShortcutFocusReason);
                return;
            }
        }
    }
}

}  // namespace talvoro
