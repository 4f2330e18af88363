/*
 * Checks the three upgrade windows built on Qt widgets: the question window asking whether to
 * update, the progress window, and the password window. The progress window shows download state,
 * asks before any way of closing, and switches to a finished state. Each window takes its wizard
 * language at construction, and the tests read the texts of its public widget members directly.
 * test::WindowDriver answers the message boxes the progress window opens and records their texts.
 */
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <QTest>

#include "upgrade/upgrade_windows.h"
#include "upgrade/window_driver.h"

namespace talvoro {
namespace {

TEST(TUpgradeQuestionForm, ButtonsSpeakTheSystemLanguage) {
    struct Case {
        const char* locale;
        const char* yes;
        const char* later;
    } cases[] = {{"zh_CN", "开始升级", "以后再说"},
                 {"zh_TW", "(&Y)好", "(&L)稍等一下"},
                 {"ja_JP", "&Yes", "&Later"}};
    for (const auto& c : cases) {
        // The third argument is the release message, empty here.
        TUpgradeQuestionForm form(WizardLanguageFromLocale(QLocale(c.locale)), "Talvoro", "");
        EXPECT_EQ(form.YesBtn->text(), QString::fromUtf8(c.yes)) << c.locale;
        EXPECT_EQ(form.LaterBtn->text(), QString::fromUtf8(c.later)) << c.locale;
    }
}

TEST(TUpgradeQuestionForm, MessageSitsOnItsOwnLinesAndMakesTheWindowTaller) {
    // With no message the two sentences are separated by one blank line.
    TUpgradeQuestionForm empty(wlEnglish, "Talvoro", "");
    EXPECT_EQ(empty.Label1->text(),
              "A newer version of Talvoro was released.\n\nDo you want to update your version with "
              "the latest one?");
    // A release message is set between the two sentences with a blank line on each side.
    TUpgradeQuestionForm noted(wlEnglish, "Talvoro", "Clearer calls");
    EXPECT_TRUE(noted.Label1->text().contains("released.\n\nClearer calls\n\nDo you"));

    std::string longText;
    // 40 repetitions give a message far longer than one line.
    for (int i = 0; i < 40; ++i)
        longText += "A long list of changes in this release. ";
    // The long message wraps instead of widening the window.
    TUpgradeQuestionForm tall(wlEnglish, "Talvoro", longText);
    empty.adjustSize();
    tall.adjustSize();
    // adjustSize lets both windows take their natural size; the width stays the same.
    EXPECT_EQ(tall.width(), empty.width());
    // Only the height grows, here by more than 50 pixels.
    EXPECT_GT(tall.height(), empty.height() + 50);
}

TEST(TUpgradeProgressForm, ShowsProgressAndTheFinishedState) {
    // The third argument is given as true; the window starts in its preparing state.
    TUpgradeProgressForm form(wlEnglish, "Talvoro", true);
    EXPECT_EQ(form.EstimatedTimeLeftLab->text(), "Preparing. . .");
    // Finish stays disabled until the download is done.
    EXPECT_FALSE(form.FinishBtn->isEnabled());
    form.ShowFile("http://h/files/client", 2, 3);
    // 1536 bytes is shown as 1.5 Kb.
    form.ShowFileSize(1536);
    // 12.34 Kb/s is rounded to 12.3, and 3725 seconds is 1 h 2 min 5 s, shown as 1:02:05.
    form.ShowProgress(40, 53, 12.34, 3725);
    EXPECT_EQ(form.FileURL->text(), "http://h/files/client");
    EXPECT_EQ(form.AllDownloading->text(), "Downloading 2 of 3");
    EXPECT_EQ(form.FileSizeLab->text(), "File size: 1.5 Kb");
    EXPECT_EQ(form.TransferRateLab->text(), "Transfer rate: 12.3 Kb/s");
    EXPECT_EQ(form.EstimatedTimeLeftLab->text(), "Estimated time left: 1:02:05");
    EXPECT_EQ(form.AboutLabel->text(), " Upgrader ");

    form.show();
    // Shown first so the visibility checks below are meaningful.
    form.SetFinished();
    EXPECT_EQ(form.WizardTitle->text(), "Upgrade completed!");
    EXPECT_TRUE(form.AfterNote->text().startsWith("The update of Talvoro has been"));
    EXPECT_FALSE(form.LCurrentFile->isVisible());
    EXPECT_FALSE(form.CancelBtn->isEnabled());
    EXPECT_TRUE(form.FinishBtn->isEnabled());
    EXPECT_EQ(form.FinishBtn->text(), "&OK");
    // Cleared so that closing does not delete this stack object a second time.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    // CloseQuietly closes without asking whether to abort.
    form.CloseQuietly();
}

TEST(TUpgradeProgressForm, EveryWayOfClosingAsksWhetherToAbort) {
    test::WindowDriver driver;
    bool abortAnswer = false;
    // Each question box is answered Yes or No according to abortAnswer, at the moment it opens.
    driver.box = [&](QMessageBox* box) {
        box->button(abortAnswer ? QMessageBox::Yes : QMessageBox::No)->click();
    };
    TUpgradeProgressForm form(wlEnglish, "Talvoro", true);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    int aborts = 0, closes = 0;
    form.OnAbortRequested = [&] { ++aborts; };
    form.OnClosed = [&] { ++closes; };
    form.show();
    // Escape, the Cancel button and a plain close must each go through the same question.
    const std::function<void()> ways[] = {
        [&] { QTest::keyClick(&form, Qt::Key_Escape); },
        [&] { form.CancelBtn->click(); },
        [&] { form.close(); },
    };
    for (const auto& way : ways) {
        // Answering No keeps the window open.
        way();
        EXPECT_TRUE(form.isVisible());  // answered No
    }
    // One question for each of the three ways, each with the abort text.
    EXPECT_EQ(driver.boxTexts.size(), 3);
    EXPECT_EQ(driver.boxTexts.value(0), UpgradeMessage(wlEnglish, 27));
    // No fires neither callback.
    EXPECT_EQ(aborts + closes, 0);

    abortAnswer = true;
    // With Yes the window closes and fires OnAbortRequested and OnClosed once each.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(aborts, 1);
    EXPECT_EQ(closes, 1);
}

TEST(TUpgradePasswordForm, ShowsTheFileAndTheKnownUserName) {
    // The remote file name appears in the prompt, and the known user name fills its field.
    TUpgradePasswordForm form(wlChineseSimplified, "update.inf", "upd");
    EXPECT_TRUE(form.Label1->text().startsWith("远端的文档\"update.inf\"被密码保护"));
    EXPECT_EQ(form.windowTitle(), "请输入密码");
    // The password field hides what is typed.
    EXPECT_EQ(form.UsernameEdit->text(), "upd");
    EXPECT_EQ(form.PasswordEdit->echoMode(), QLineEdit::Password);
}

}  // namespace
}  // namespace talvoro
