#pragma once

#include <QString>

class QWidget;

// What a user would see cut off or left untranslated in a window. Controls placed outside
// the window are not seen and not counted.
namespace talvoro::test {

// The visible labels, buttons, check boxes and radio buttons under `root` whose text needs
// more room than the control has (a word-wrapped label more lines), as "name: text" lines.
QString ClippedTexts(const QWidget* root);

// The pairs of visible controls under `root` that cover one another where at least one of
// them shows a text, as "name / name" lines. Pictures and frames behind controls and a
// control's own parts are not counted.
QString OverlappingTexts(const QWidget* root);

// The visible texts under `root` (captions, window title) holding Chinese characters, as
// "name: text" lines; the bilingual language caption "语言/Language" is meant for every reader.
QString ChineseTexts(const QWidget* root);

}  // namespace talvoro::test
