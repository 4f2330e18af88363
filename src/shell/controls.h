#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QWidget>
#include <type_traits>

#include "shell/design_scale.h"

// Building a window as a readable table: one call per control with its object name, its
// design-time text and its place on the parent, so a constructor reads like the form it
// builds. The object name is the control's name in the design, Chinese characters
// included, so tests and relabelling tables find it.
namespace talvoro {

// Sets the design text of a control that shows one (labels, buttons, group boxes);
// other controls ignore it.
template <typename T>
void SetDesignText(T* control, const QString& text) {
    if constexpr (std::is_base_of_v<QLabel, T> || std::is_base_of_v<QAbstractButton, T>)
        control->setText(text);
    else if constexpr (std::is_base_of_v<QGroupBox, T>)
        control->setTitle(text);
}

// A control of type T named `name` on `parent` at its designed `geometry` (grown with a larger
// font), with its design text. A label shows its text as written: texts from the platform are
// never read as markup.
template <typename T>
T* Make(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* control = new T(parent);
    control->setObjectName(QString::fromUtf8(name));
    if constexpr (std::is_base_of_v<QLabel, T>) control->setTextFormat(Qt::PlainText);
    SetDesignText(control, text);
    control->setGeometry(Scaled(geometry));
    return control;
}

// A control without a design text.
template <typename T>
T* Make(QWidget* parent, const char* name, const QRect& geometry) {
    return Make<T>(parent, name, QString(), geometry);
}

// An editable combo box whose typed text is never added to its list: the number and
// name boxes with a remembered list below them.
inline QComboBox* MakeEditableCombo(QWidget* parent, const char* name, const QRect& geometry) {
    auto* box = Make<QComboBox>(parent, name, geometry);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

}  // namespace talvoro
