// The exit dialog: what OK stores, and that Cancel and closing store nothing.
#include <QTest>

#include "shell/exit_form.h"
#include "shell/settings.h"
#include "window_fixture.h"

namespace talvoro {
namespace {

using ExitForm = test::WindowTest;

// Each case clicks one radio button, optionally ticks the reminder box, then presses
// RzBmpButton25, which the assertions treat as OK. The three cases are exit with reminder, hide
// without it, and hide with it, so the two stored settings vary independently of each other.
TEST_F(ExitForm, OkStoresTheChoiceAndTheReminder) {
    struct Case {
        bool exit, remember;
        const char* noHide;
        const char* rememberSetting;
    } cases[] = {{true, true, "1", "1"}, {false, false, "0", "0"}, {false, true, "0", "1"}};
    for (const auto& c : cases) {
        TExit_From form;
        // A newly built form defaults to hiding, so in the hide cases the click lands on a button
        // that is already checked and must leave it checked.
        EXPECT_TRUE(form.RzRadioButtonHide->isChecked());
        int result = test::RunModal(form, [&] {
            test::ClickBox(c.exit ? form.RzRadioButtonExit : form.RzRadioButtonHide);
            if (c.remember) test::ClickBox(form.CheckBoxRemember);
            QTest::mouseClick(form.RzBmpButton25, Qt::LeftButton);
        });
        EXPECT_EQ(result, kModalOk);
        EXPECT_EQ(form.ExitChosen(), c.exit);
        EXPECT_EQ(ReadSetting("AppExitNoHide"), c.noHide);
        EXPECT_EQ(ReadSetting("AppExitRemember"), c.rememberSetting);
    }
}

// Prepare(true, true) checks Exit and the reminder first. Empty settings afterwards therefore show
// that neither button nor closing wrote the pre-set choice.
TEST_F(ExitForm, CancelAndCloseGiveTwoAndStoreNothing) {
    TExit_From form;
    form.Prepare(true, true);
    EXPECT_TRUE(form.RzRadioButtonExit->isChecked());
    EXPECT_TRUE(form.CheckBoxRemember->isChecked());
    for (SkinButton* button : {form.RzBmpButton2, form.RzBmpButton10}) {
        EXPECT_EQ(test::RunModal(form, [&] { QTest::mouseClick(button, Qt::LeftButton); }),
                  kModalCancel);
        // Closing the window is tried after each button, so the same form runs modally four times,
        // and each run ends in cancel.
        EXPECT_EQ(test::RunModal(form, [&] { form.close(); }), kModalCancel);
    }
    EXPECT_EQ(ReadSetting("AppExitNoHide"), "");
    EXPECT_EQ(ReadSetting("AppExitRemember"), "");
}

// The labels are read while the dialog runs, after it is shown. That is where it picks up the
// English texts from the file opened before construction.
TEST_F(ExitForm, RelabelsItselfWhenShown) {
    OpenLanguageFile("English");
    TExit_From form;
    QString title, hide;
    test::RunModal(form, [&] {
        title = form.RzLabel1->text();
        hide = form.RzRadioButtonHide->text();
        form.reject();
    });
    EXPECT_EQ(title, "Exit Talvoro");
    EXPECT_EQ(hide, "Minimise to the tray and keep running");
}

}  // namespace
}  // namespace talvoro
