/*
 * Builds the exit dialog on the skinned frame: two radio buttons for hiding or exiting, a check
 * box for not asking again, and OK and Cancel caption buttons, all at designed positions scaled to
 * the font. Callers may call Prepare or WithoutHide before running the dialog to set the choice it
 * opens with. Each show replaces the built-in Chinese texts with the current language's texts. OK
 * stores AppExitNoHide and AppExitRemember as "1" or "0" and ends with kModalOk; Cancel and the
 * close button end with kModalCancel.
 */
#include "shell/exit_form.h"

#include "shell/design_scale.h"
#include "shell/language.h"
#include "shell/settings.h"

namespace talvoro {

TExit_From::TExit_From(QWidget* parent) : TForm_template(parent) {
    setObjectName("Exit_From");
    setWindowTitle("Talvoro退出");
    SetDesignClientSize(303, 260);

    RzRadioButtonHide = new QRadioButton("最小化到系统托盘区，不退出程序", ClientArea());
    RzRadioButtonHide->setObjectName("RzRadioButtonHide");
    RzRadioButtonHide->setGeometry(Scaled(QRect(36, 70, 260, 20)));
    // Hide is the choice when neither Prepare nor WithoutHide is called.
    RzRadioButtonHide->setChecked(true);
    RzRadioButtonExit = new QRadioButton("退出程序", ClientArea());
    RzRadioButtonExit->setObjectName("RzRadioButtonExit");
    RzRadioButtonExit->setGeometry(Scaled(QRect(36, 100, 260, 20)));
    CheckBoxRemember = new QCheckBox("以后不用提醒", ClientArea());
    CheckBoxRemember->setObjectName("CheckBoxRemember");
    CheckBoxRemember->setGeometry(Scaled(QRect(36, 140, 260, 20)));

    // OK is added first, so AddCaptionButton makes it the button that Enter presses.
    RzBmpButton25 = AddCaptionButton("RzBmpButton25", "确定", 58, 184);
    RzBmpButton2 = AddCaptionButton("RzBmpButton2", "取消", 170, 184);
    connect(RzBmpButton25, &QAbstractButton::clicked, this, &TExit_From::RzBmpButton25Click);
    connect(RzBmpButton2, &QAbstractButton::clicked, this, &TExit_From::RzBmpButton2Click);
}

void TExit_From::Prepare(bool exitChosen, bool remember) {
    (exitChosen ? RzRadioButtonExit : RzRadioButtonHide)->setChecked(true);
    CheckBoxRemember->setChecked(remember);
}

void TExit_From::WithoutHide() {
    RzRadioButtonHide->hide();
    // With the hide button gone, the check must move to exit; otherwise OK would store "0" for
    // AppExitNoHide.
    RzRadioButtonExit->setChecked(true);
}

void TExit_From::showEvent(QShowEvent* event) {
    // Texts are refreshed before the base show, so a language changed between two shows appears,
    // and the new caption reaches the title label through changeEvent.
    refreshLanguage();
    TForm_template::showEvent(event);
}

void TExit_From::refreshLanguage() {
    setWindowTitle(LangText("exit", "caption"));
    RzRadioButtonHide->setText(LangText("exit", "hide"));
    RzRadioButtonExit->setText(LangText("exit", "exit"));
    CheckBoxRemember->setText(LangText("exit", "chk1"));
    RzBmpButton25->setText(LangText("exit", "btn1"));
    RzBmpButton2->setText(LangText("exit", "btn2"));
}

void TExit_From::RzBmpButton25Click() {
    // The settings are written before done, so they are stored by the time exec returns to the
    // caller.
    WriteSetting("AppExitNoHide", RzRadioButtonExit->isChecked() ? "1" : "0");
    WriteSetting("AppExitRemember", CheckBoxRemember->isChecked() ? "1" : "0");
    done(kModalOk);
}

void TExit_From::RzBmpButton2Click() {
    done(kModalCancel);
}

void TExit_From::RzBmpButton10Click() {
    // The result is set after the frame's close, so a caller reading result() sees Cancel for the
    // close button too.
    TForm_template::RzBmpButton10Click();
    setResult(kModalCancel);
}

}  // namespace talvoro
