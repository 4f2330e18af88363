// The skinned dialog frame offscreen: its shape, border, title, buttons and dragging.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "shell/form_template.h"
#include "window_fixture.h"

namespace talvoro {
namespace {

using FormTemplate = test::WindowTest;

// Builds the event in the target's own coordinates from a global point, as a real mouse would
// deliver it. A move carries no event button but keeps the button held. A release leaves no button
// held, matching how Qt reports the sequence.
void SendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint global) {
    QPointF local = target->mapFromGlobal(global);
    Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, local, local, global, type == QEvent::MouseMove ? Qt::NoButton : button,
                      held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Presses `button` on the title picture, moves the mouse by `by` and releases it.
void Drag(TForm_template& form, Qt::MouseButton button, QPoint by) {
    // The press starts at (100, 20) inside the title picture so that it lands on the picture. The
    // effect is then judged by how far the window moves, not by where the mouse ends up.
    QPoint start = form.Image1->mapToGlobal(QPoint(100, 20));
    SendMouse(form.Image1, QEvent::MouseButtonPress, button, start);
    SendMouse(form.Image1, QEvent::MouseMove, button, start + by);
    SendMouse(form.Image1, QEvent::MouseButtonRelease, button, start + by);
}

// This is checked at the design size and again at 500x320, so the mask must be rebuilt on every
// resize. The outer corner pixels and the pixels one step in along the diagonal are cut away.
// Points 10 pixels along an edge, the middles of the right and bottom edges, and (4, 4) stay
// inside.
TEST_F(FormTemplate, KeepsItsRoundedCornersWhenResized) {
    TForm_template form;
    form.show();
    for (QSize size : {form.size(), QSize(500, 320)}) {
        form.resize(size);
        // Lets the resize reach the form before its mask is read.
        QApplication::processEvents();
        QRegion mask = form.mask();
        int w = size.width(), h = size.height();
        for (QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1),
                              QPoint(w - 1, h - 1), QPoint(1, 1), QPoint(w - 2, h - 2)})
            EXPECT_FALSE(mask.contains(corner))
                << w << "x" << h << " " << corner.x() << "," << corner.y();
        for (QPoint inside : {QPoint(10, 0), QPoint(0, 10), QPoint(w - 1, h / 2),
                              QPoint(w / 2, h - 1), QPoint(4, 4)})
            EXPECT_TRUE(mask.contains(inside))
                << w << "x" << h << " " << inside.x() << "," << inside.y();
    }
}

// The title label follows setWindowTitle at once, without showing the window. grab() renders
// offscreen, so the left, bottom and top edge pixels can be checked for the border colour.
TEST_F(FormTemplate, PaintsABlueBorderAndShowsTheCaptionAsTitle) {
    TForm_template form;
    form.setWindowTitle("电话本");
    EXPECT_EQ(form.RzLabel1->text(), "电话本");
    QImage picture = form.grab().toImage();
    EXPECT_EQ(picture.pixelColor(0, form.height() / 2), kBorderBlue);
    EXPECT_EQ(picture.pixelColor(form.width() / 2, form.height() - 1), kBorderBlue);
    EXPECT_EQ(picture.pixelColor(form.width() / 2, 0), kBorderBlue);
}

TEST_F(FormTemplate, DragsByTheTitlePictureWithTheLeftButtonOnly) {
    TForm_template form;
    form.show();
    QPoint before = form.pos();
    // A right-button drag must leave the position untouched. The left-button drag then moves the
    // window by exactly the mouse offset.
    Drag(form, Qt::RightButton, QPoint(40, 25));
    EXPECT_EQ(form.pos(), before);
    Drag(form, Qt::LeftButton, QPoint(40, 25));
    EXPECT_EQ(form.pos(), before + QPoint(40, 25));
    // Once the button is up, moving the mouse no longer moves the window.
    SendMouse(form.Image1, QEvent::MouseMove, Qt::NoButton, form.Image1->mapToGlobal(QPoint(5, 5)));
    EXPECT_EQ(form.pos(), before + QPoint(40, 25));
}

// RzBmpButton8 minimises, RzBmpButton9 maximises and RzBmpButton1 restores. Of 9 and 1, only one
// is visible at a time, and they swap as the window state changes.
TEST_F(FormTemplate, WindowButtonsMinimiseMaximiseAndRestore) {
    TForm_template form;
    form.show();
    QTest::mouseClick(form.RzBmpButton8, Qt::LeftButton);
    EXPECT_TRUE(form.isMinimized());
    form.showNormal();
    EXPECT_FALSE(form.RzBmpButton1->isVisible());
    QTest::mouseClick(form.RzBmpButton9, Qt::LeftButton);
    EXPECT_TRUE(form.isMaximized());
    EXPECT_FALSE(form.RzBmpButton9->isVisible());
    EXPECT_TRUE(form.RzBmpButton1->isVisible());
    QTest::mouseClick(form.RzBmpButton1, Qt::LeftButton);
    EXPECT_FALSE(form.isMaximized());
    EXPECT_TRUE(form.RzBmpButton9->isVisible());
    EXPECT_FALSE(form.RzBmpButton1->isVisible());
    // The window buttons stay at the right edge of a wider window.
    form.SetClientSize(500, 300);
    // The expected x keeps the close button's distance from the right edge. Its design position of
    // 355 on a 391-wide client area, shifted by the 109 extra pixels of a 500-wide one, gives 464.
    EXPECT_EQ(form.RzBmpButton10->geometry(), QRect(500 - 391 + 355, 8, 15, 14));
}

// This is the same button whose placement the previous test checks. Pressing it inside a modal run
// yields the cancel result.
TEST_F(FormTemplate, CloseButtonEndsTheDialogWithCancel) {
    TForm_template form;
    EXPECT_EQ(test::RunModal(form, [&] { QTest::mouseClick(form.RzBmpButton10, Qt::LeftButton); }),
              kModalCancel);
}

}  // namespace
}  // namespace talvoro
