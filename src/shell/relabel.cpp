#include "shell/relabel.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QToolBox>
#include <QWidget>

namespace talvoro {
namespace {

// A page of a tab control or tool box sits a few levels below the control, inside its
// internal stack or scroll area.
bool SetPageTitle(QWidget* page, const QString& text) {
    QWidget* w = page->parentWidget();
    for (int level = 0; w && level < 4; ++level, w = w->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(w); tabs && tabs->indexOf(page) >= 0) {
            tabs->setTabText(tabs->indexOf(page), text);
            return true;
        }
        if (auto* box = qobject_cast<QToolBox*>(w); box && box->indexOf(page) >= 0) {
            box->setItemText(box->indexOf(page), text);
            return true;
        }
    }
    return false;
}

QLabel* BuddyLabel(QWidget* root, QWidget* field) {
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->buddy() == field) return label;
    return nullptr;
}

}  // namespace

void SetCaption(QObject* target, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(target)) return label->setText(text);
    if (auto* button = qobject_cast<QAbstractButton*>(target)) return button->setText(text);
    if (auto* action = qobject_cast<QAction*>(target)) return action->setText(text);
    if (auto* menu = qobject_cast<QMenu*>(target)) return menu->setTitle(text);
    if (auto* group = qobject_cast<QGroupBox*>(target)) return group->setTitle(text);
    if (auto* widget = qobject_cast<QWidget*>(target)) {
        if (!SetPageTitle(widget, text)) widget->setWindowTitle(text);
    }
}

void ApplyText(QWidget* root, const char* control, TextRole role, const QString& text) {
    QObject* target = root->objectName() == control ? root : root->findChild<QObject*>(control);
    if (!target) return;
    switch (role) {
        case TextRole::Caption:
            SetCaption(target, text);
            break;
        case TextRole::Hint:
            if (auto* widget = qobject_cast<QWidget*>(target)) widget->setToolTip(text);
            if (auto* action = qobject_cast<QAction*>(target)) action->setToolTip(text);
            break;
        case TextRole::FieldLabel:
            if (auto* field = qobject_cast<QWidget*>(target))
                if (QLabel* label = BuddyLabel(root, field)) label->setText(text);
            break;
    }
}

void ApplyTexts(QWidget* root, std::span<const TextBinding> bindings) {
    for (const auto& b : bindings)
        ApplyText(root, b.control, b.role, LangText(b.key));
}

}  // namespace talvoro
