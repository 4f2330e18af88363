#pragma once

#include <QString>
#include <span>

#include "shell/language.h"

class QAbstractButton;
class QKeySequence;
class QObject;
class QWidget;

// Relabelling windows from the language file by tables of (key, control name, role), so
// a window's refreshLanguage is a list of its texts rather than code. A control that does
// not exist in the window is skipped.
namespace talvoro {

enum class TextRole {
    Caption,     // label, button, action, menu, group box, tab or tool-box page text
    Hint,        // tool tip; also the accessible name of a button that shows no text
    Name,        // accessible name of a control that shows no text and has no label
    FieldLabel,  // the label whose buddy is the control
};

struct TextBinding {
    LangKey key;
    const char* control;
    TextRole role = TextRole::Caption;
};

// Sets the caption of `target`, whatever kind of control it is (see TextRole::Caption).
void SetCaption(QObject* target, const QString& text);

// Applies `text` to the control named `control` under `root` in `role`.
void ApplyText(QWidget* root, const char* control, TextRole role, const QString& text);

// The hint of a picture button that has a shortcut: `text` with the keys in brackets as
// its tool tip, `text` alone as its accessible name.
void SetHintWithKeys(QAbstractButton* button, const QString& text, const QKeySequence& keys);

// Applies every binding, each with the text of its key.
void ApplyTexts(QWidget* root, std::span<const TextBinding> bindings);

}  // namespace talvoro
