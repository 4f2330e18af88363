#include "support/text_fit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QToolButton>
#include <QWidget>
#include <vector>

namespace talvoro::test {
namespace {

QString TextOf(const QWidget* control) {
    if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
    return {};
}

QString Describe(const QWidget* control, const QString& text) {
    return control->objectName() + "(" + control->metaObject()->className() + "): " + text;
}

// The part of `area` (in the control's pixels) that the window shows: what lies outside a
// parent, such as the rows of a scrolled list beyond its view, is cut away.
QRect PlaceIn(const QWidget* control, const QWidget* root, QRect area) {
    QRect place = area.translated(control->mapTo(root, QPoint(0, 0)));
    for (const QWidget* parent = control->parentWidget(); parent && parent != root;
         parent = parent->parentWidget())
        place &= QRect(parent->mapTo(root, QPoint(0, 0)), parent->size());
    return place & root->rect();
}

// Shown to the user: visible and at least partly inside the window and its parents.
bool OnScreen(const QWidget* control, const QWidget* root) {
    return control->isVisibleTo(root) && !PlaceIn(control, root, control->rect()).isEmpty();
}

// Labels, check boxes and radio buttons need their size hint; other buttons' hints hold the
// style's least width, so only their text counts (a mnemonic's "&" is not drawn), with a
// small margin unless the button is flat (a link).
int NeededWidth(const QWidget* control, const QString& text) {
    if (qobject_cast<const QLabel*>(control) || qobject_cast<const QCheckBox*>(control) ||
        qobject_cast<const QRadioButton*>(control))
        return control->sizeHint().width();
    const int textWidth = control->fontMetrics().size(Qt::TextShowMnemonic, text).width();
    auto* button = qobject_cast<const QPushButton*>(control);
    return textWidth + (button && button->isFlat() ? 0 : 6);
}

// What a user reads or works: texts, buttons, fields, lists and sliders.
bool IsControl(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget)) return !label->text().isEmpty();
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractScrollArea*>(widget);
}

// The part of a picture that is not transparent, in the widget's pixels (a picture for a
// scaled screen holds more pixels than it covers).
QRect PaintedPart(const QPixmap& picture) {
    const QImage image = picture.toImage();
    QRect painted;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) painted |= QRect(x, y, 1, 1);
    const double ratio = picture.devicePixelRatio();
    return QRectF(painted.x() / ratio, painted.y() / ratio, painted.width() / ratio,
                  painted.height() / ratio)
        .toAlignedRect();
}

// Where a control draws: a one-line label its text's ink at its alignment, a check box or
// radio button the line of its text, a picture-only tool button its picture; the whole
// control otherwise. Margins around the drawing may overlap.
QRect Ink(const QWidget* control) {
    const QFontMetrics metrics = control->fontMetrics();
    if (auto* label = qobject_cast<const QLabel*>(control); label && !label->wordWrap()) {
        const QSize ink = metrics.tightBoundingRect(label->text()).size();
        return QStyle::alignedRect(label->layoutDirection(), label->alignment(), ink,
                                   label->contentsRect());
    }
    if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control)) {
        const QRect box = control->rect();
        return QRect(0, box.center().y() - metrics.height() / 2, box.width(), metrics.height());
    }
    if (auto* button = qobject_cast<const QToolButton*>(control);
        button && button->text().isEmpty()) {
        const QRect picture = QStyle::alignedRect(button->layoutDirection(), Qt::AlignCenter,
                                                  button->iconSize(), button->rect());
        return PaintedPart(button->icon().pixmap(button->iconSize(), button->devicePixelRatioF()))
            .translated(picture.topLeft());
    }
    return control->rect();
}

// Two labels with the same text, one over the other, are a text and its shadow.
bool Shadow(const QWidget* a, const QWidget* b) {
    return qobject_cast<const QLabel*>(a) && qobject_cast<const QLabel*>(b) &&
           TextOf(a) == TextOf(b);
}

bool HasChinese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF) return true;
    return false;
}

}  // namespace

QString ClippedTexts(const QWidget* root) {
    QStringList clipped;
    for (const QWidget* control : root->findChildren<QWidget*>()) {
        const QString text = TextOf(control);
        if (text.isEmpty() || !OnScreen(control, root)) continue;
        auto* label = qobject_cast<const QLabel*>(control);
        const bool cut = label && label->wordWrap()
                             ? label->heightForWidth(label->width()) > label->height()
                             : NeededWidth(control, text) > control->width();
        if (cut) clipped << Describe(control, text);
    }
    return clipped.join('\n');
}

QString OverlappingTexts(const QWidget* root) {
    std::vector<const QWidget*> controls;
    for (const QWidget* widget : root->findChildren<QWidget*>())
        if (IsControl(widget) && OnScreen(widget, root)) controls.push_back(widget);
    QStringList overlapping;
    for (size_t i = 0; i < controls.size(); ++i) {
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const QWidget *a = controls[i], *b = controls[j];
            if (TextOf(a).isEmpty() && TextOf(b).isEmpty()) continue;
            if (a->isAncestorOf(b) || b->isAncestorOf(a) || Shadow(a, b)) continue;
            if (PlaceIn(a, root, Ink(a)).intersects(PlaceIn(b, root, Ink(b))))
                overlapping << Describe(a, TextOf(a)) + " / " + Describe(b, TextOf(b));
        }
    }
    return overlapping.join('\n');
}

QString ChineseTexts(const QWidget* root) {
    QStringList chinese;
    if (HasChinese(root->windowTitle())) chinese << Describe(root, root->windowTitle());
    for (const QWidget* control : root->findChildren<QWidget*>()) {
        const QString text = TextOf(control);
        if (!OnScreen(control, root) || !HasChinese(text) || text.endsWith("/Language")) continue;
        chinese << Describe(control, text);
    }
    return chinese.join('\n');
}

}  // namespace talvoro::test
