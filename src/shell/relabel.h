#pragma once

#include <QString>
#include <span>

#include "shell/language.h"

class QObject;
class QWidget;

// Relabelling windows from the language file by tables of (key, control name, role), so
// a window's refreshLanguage is a list of its texts rather than code. A control that does
// not exist in the window is skipped.
namespace talvoro {

enum class TextRole {
    Caption,     // label, button, action, menu, group box, tab or tool-box page text
    Hint,        // tool tip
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

// Applies every binding, each with the text of its key.
void ApplyTexts(QWidget* root, std::span<const TextBinding> bindings);

}  // namespace talvoro
