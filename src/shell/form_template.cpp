/*
 * Implements the shared skinned dialog frame: a borderless white window clipped to rounded
 * corners, a client widget inset by a 1-pixel frame, title and footer pictures, a bold title label
 * and four glyph buttons. Controls register anchors measured against the client area's size at
 * that moment; every resize lays them out again and renews the corner mask. The title picture's
 * mouse events drive WindowDrag, Enter presses the focused or first caption button, and any
 * rejection ends with kModalCancel.
 */
#include "shell/form_template.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "shell/design_scale.h"
#include "shell/relabel.h"

namespace talvoro {
namespace {

// Width of the border on each side; SetClientSize adds it twice to each dimension.
constexpr int kFrameWidth = 1;
constexpr int kCornerEllipse = 20;
constexpr QSize kDesignClient{391, 236};

// The window buttons show only a glyph: their hints say what they do, to the eye and to a
// screen reader.
constexpr TextBinding kFrameHints[] = {
    {{"access", "Minimise"}, "RzBmpButton8", TextRole::Hint},
    {{"access", "Maximise"}, "RzBmpButton9", TextRole::Hint},
    {{"access", "Restore"}, "RzBmpButton1", TextRole::Hint},
    {{"access", "Close"}, "RzBmpButton10", TextRole::Hint},
};

}  // namespace

TForm_template::TForm_template(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      client_(new QWidget(this)),
      frameLine_(new FrameLine(this, kCornerEllipse)) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    // Must run before any SetAnchors call, because margins are measured from the client area's
    // current size.
    SetDesignClientSize(kDesignClient.width(), kDesignClient.height());

    Image1 = new SkinPicture(SkinPicture::Kind::TitleBar, client_);
    Image1->setObjectName("Image1");
    Image1->setGeometry(Scaled(QRect(0, 0, kDesignClient.width(), 49)));
    SetAnchors(Image1, AnchorLeft | AnchorTop | AnchorRight);
    Image1->installEventFilter(this);

    Image2 = new SkinPicture(SkinPicture::Kind::Footer, client_);
    Image2->setObjectName("Image2");
    // At a scale of 1 the footer spans y 203 to 235, the bottom 33 pixels of the 236-pixel client
    // area.
    Image2->setGeometry(Scaled(QRect(0, kDesignClient.height() - 33, kDesignClient.width(), 33)));
    SetAnchors(Image2, AnchorLeft | AnchorRight | AnchorBottom);

    RzLabel1 = new QLabel(client_);
    RzLabel1->setObjectName("RzLabel1");
    RzLabel1->setTextFormat(Qt::PlainText);
    RzLabel1->move(Scaled(QPoint(31, 8)));
    QFont bold = RzLabel1->font();
    bold.setBold(true);
    RzLabel1->setFont(bold);
    RzLabel1->setStyleSheet("color: white; background: transparent;");
    // Presses on the title fall through to the title picture, which drags the window.
    RzLabel1->setAttribute(Qt::WA_TransparentForMouseEvents);

    struct ButtonDesign {
        SkinButton** button;
        const char* name;
        SkinButton::Glyph glyph;
        QRect geometry;
        void (TForm_template::*handler)();
    };
    // Maximise and Restore share a place; the click handlers keep exactly one of them visible.
    const ButtonDesign buttons[] = {
        {&RzBmpButton8,
         "RzBmpButton8",
         SkinButton::Glyph::Minimise,
         {315, 12, 16, 7},
         &TForm_template::RzBmpButton8Click},
        {&RzBmpButton9,
         "RzBmpButton9",
         SkinButton::Glyph::Maximise,
         {337, 8, 16, 13},
         &TForm_template::RzBmpButton9Click},
        {&RzBmpButton1,
         "RzBmpButton1",
         SkinButton::Glyph::Restore,
         {337, 8, 18, 14},
         &TForm_template::RzBmpButton1Click},
        {&RzBmpButton10,
         "RzBmpButton10",
         SkinButton::Glyph::Close,
         {355, 8, 15, 14},
         &TForm_template::RzBmpButton10Click},
    };
    for (const auto& design : buttons) {
        auto* button = new SkinButton(design.glyph, client_);
        button->setObjectName(design.name);
        button->setGeometry(Scaled(design.geometry));
        // Top-right anchors keep the buttons at the right edge as the window widens.
        SetAnchors(button, AnchorTop | AnchorRight);
        // Virtual dispatch: a descendant's replacement handler is the one that runs.
        connect(button, &QAbstractButton::clicked, this, design.handler);
        *design.button = button;
    }
    // The window opens in normal size, so Restore starts hidden.
    RzBmpButton1->hide();
    FormCreate();
}

void TForm_template::FormCreate() {
    // Masks the window to its initial size; the title text is taken from whatever caption is set
    // at this point.
    FormResize();
    RzLabel1->setText(windowTitle());
    RzLabel1->adjustSize();
}

void TForm_template::FormResize() {
    // The mask depends on the size, so it is rebuilt on every resize; outside the rounded region
    // nothing is drawn or clicked.
    setMask(RoundedRegion(rect(), kCornerEllipse, kCornerEllipse));
}

void TForm_template::SetClientSize(int width, int height) {
    // A client size of 303×260 gives a window of 305×262.
    resize(width + 2 * kFrameWidth, height + 2 * kFrameWidth);
    LayOutClient();
}

void TForm_template::SetDesignClientSize(int width, int height) {
    SetClientSize(Scaled(width), Scaled(height));
}

// QRect::right() is left + width - 1, hence the extra 1: a 15-pixel-wide widget at x 355 in a
// 391-pixel area has right() 369 and a right margin of 391 - 369 - 1 = 21.
void TForm_template::SetAnchors(QWidget* widget, int anchors) {
    QRect g = widget->geometry();
    QSize area = client_->size();
    anchored_.push_back({widget, anchors,
                         QMargins(g.left(), g.top(), area.width() - g.right() - 1,
                                  area.height() - g.bottom() - 1)});
}

SkinButton* TForm_template::AddCaptionButton(const char* name, const QString& caption, int x,
                                             int y) {
    auto* button = new SkinButton(SkinButton::Glyph::Caption, client_);
    button->setObjectName(name);
    button->setText(caption);
    button->setGeometry(Scaled(QRect(x, y, 75, 25)));
    // Only the first caption button becomes the default; later ones never replace it.
    if (!defaultButton_) defaultButton_ = button;
    return button;
}

void TForm_template::LayOutClient() {
    // The frame line covers the whole window and is raised, so it draws over the client area's
    // edges.
    QRect area = rect().adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth);
    client_->setGeometry(area);
    frameLine_->setGeometry(rect());
    frameLine_->raise();
    // Left and right anchors stretch the width, right alone moves the widget, and the same holds
    // vertically; with neither, the position is left alone. Example: the close button with right
    // margin 21 in a 500-pixel area moves to left = 500 - 21 - 15 = 464.
    for (const auto& a : anchored_) {
        QRect g = a.widget->geometry();
        int left = g.left(), top = g.top(), width = g.width(), height = g.height();
        if (a.anchors & AnchorRight) {
            if (a.anchors & AnchorLeft)
                width = area.width() - a.margins.left() - a.margins.right();
            else
                left = area.width() - a.margins.right() - width;
        }
        if (a.anchors & AnchorBottom) {
            if (a.anchors & AnchorTop)
                height = area.height() - a.margins.top() - a.margins.bottom();
            else
                top = area.height() - a.margins.bottom() - height;
        }
        // Clamped at 0, so a window smaller than the margins gives empty widgets, not negative
        // sizes.
        a.widget->setGeometry(left, top, std::max(0, width), std::max(0, height));
    }
}

void TForm_template::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The layout comes first; the mask then follows the window's new rect.
    LayOutClient();
    FormResize();
}

void TForm_template::showEvent(QShowEvent* event) {
    // Hints are applied again at each show, so they follow the current language.
    ApplyTexts(this, kFrameHints);
    // Centred on the first show only; a window the user moved reopens where it was left.
    if (!centred_) {
        centred_ = true;
        CentreOnDesktop(this);
    }
    QDialog::showEvent(event);
}

// The skinned buttons are not push buttons, so the dialog's own Enter handling does not
// see them.
void TForm_template::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries KeypadModifier, so it counts as a plain press.
    const bool plain =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (enter && plain) {
        auto* focused = dynamic_cast<SkinButton*>(focusWidget());
        SkinButton* target = focused ? focused : defaultButton_;
        // A hidden or disabled target falls through to QDialog's own key handling.
        if (target && target->isVisible() && target->isEnabled()) {
            target->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void TForm_template::changeEvent(QEvent* event) {
    // The title text follows the caption, also when a language change replaces it.
    if (event->type() == QEvent::WindowTitleChange) {
        RzLabel1->setText(windowTitle());
        RzLabel1->adjustSize();
    }
    QDialog::changeEvent(event);
}

bool TForm_template::eventFilter(QObject* watched, QEvent* event) {
    // Only the title picture is watched here; any other object goes to the base filter.
    if (watched != Image1) return QDialog::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            FormMouseDown(static_cast<QMouseEvent*>(event));
            // Presses are consumed whatever the button, although only the left one starts a drag.
            return true;
        case QEvent::MouseMove:
            drag_.Move(static_cast<QMouseEvent*>(event));
            // A move is consumed only while a drag is active.
            return drag_.Active();
        case QEvent::MouseButtonRelease:
            drag_.Release();
            // The release is not consumed, so the picture still sees it.
            return false;
        default:
            return false;
    }
}

void TForm_template::FormMouseDown(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) drag_.Press(this, event);
}

void TForm_template::RzBmpButton8Click() {
    showMinimized();
}

void TForm_template::RzBmpButton9Click() {
    // After maximising, Restore takes the place of Maximise.
    showMaximized();
    RzBmpButton9->hide();
    RzBmpButton1->show();
}

void TForm_template::RzBmpButton1Click() {
    showNormal();
    RzBmpButton9->show();
    RzBmpButton1->hide();
}

void TForm_template::RzBmpButton10Click() {
    close();
}

void TForm_template::reject() {
    // Every way of rejecting, Escape and the close button included, yields 2 instead of QDialog's
    // Rejected value.
    done(kModalCancel);
}

}  // namespace talvoro
