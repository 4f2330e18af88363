#include "shell/relabel.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QHash>
#include <QKeySequence>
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

// The objects under a root by name, found in one pass over the tree instead of one search
// per text; a main window has a hundred texts and hundreds of controls. The order is
// findChild's (a node's children, then each child's subtree), so a repeated name resolves
// to the same object.
class ControlIndex {
  public:
    explicit ControlIndex(QWidget* root) : root_(root) { Add(root); }

    QObject* Find(const char* name) const {
        const QString key = QString::fromUtf8(name);
        if (root_->objectName() == key) return root_;
        return byName_.value(key);
    }

    // The label whose buddy is `field`.
    QLabel* BuddyOf(const QWidget* field) const {
        for (QLabel* label : labels_)
            if (label->buddy() == field) return label;
        return nullptr;
    }

  private:
    void Add(QObject* node) {
        const QObjectList& children = node->children();
        for (QObject* child : children) {
            const QString& name = child->objectName();
            if (!name.isEmpty() && !byName_.contains(name)) byName_.insert(name, child);
            if (auto* label = qobject_cast<QLabel*>(child)) labels_.append(label);
        }
        for (QObject* child : children)
            Add(child);
    }

    QWidget* root_;
    QHash<QString, QObject*> byName_;
    QList<QLabel*> labels_;
};

// A button that shows only a picture is heard by its hint, as a sighted user reads it.
void NameAfterHint(QObject* target, const QString& hint) {
    auto* button = qobject_cast<QAbstractButton*>(target);
    if (!button || !button->text().isEmpty()) return;
    button->setAccessibleName(hint);
}

void ApplyTo(const ControlIndex& index, QObject* target, TextRole role, const QString& text) {
    switch (role) {
        case TextRole::Caption:
            SetCaption(target, text);
            break;
        case TextRole::Hint:
            if (auto* widget = qobject_cast<QWidget*>(target)) widget->setToolTip(text);
            if (auto* action = qobject_cast<QAction*>(target)) action->setToolTip(text);
            NameAfterHint(target, text);
            break;
        case TextRole::Name:
            if (auto* widget = qobject_cast<QWidget*>(target)) widget->setAccessibleName(text);
            break;
        case TextRole::FieldLabel:
            if (auto* field = qobject_cast<QWidget*>(target))
                if (QLabel* label = index.BuddyOf(field)) label->setText(text);
            break;
    }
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

void SetHintWithKeys(QAbstractButton* button, const QString& text, const QKeySequence& keys) {
    button->setToolTip(text + " (" + keys.toString(QKeySequence::NativeText) + ")");
    button->setAccessibleName(text);
}

void ApplyText(QWidget* root, const char* control, TextRole role, const QString& text) {
    const ControlIndex index(root);
    if (QObject* target = index.Find(control)) ApplyTo(index, target, role, text);
}

void ApplyTexts(QWidget* root, std::span<const TextBinding> bindings) {
    const ControlIndex index(root);
    for (const auto& b : bindings)
        if (QObject* target = index.Find(b.control))
            ApplyTo(index, target, b.role, LangText(b.key));
}

}  // namespace talvoro
