/*
 * Builds every dialog of the client the way its opener would, and runs one fault check over the
 * whole interface in each of three languages. Dialogs returns name and factory pairs; each factory
 * makes a fresh window, relabels it for ClientState.language where that window has a relabel call,
 * and hands it back as a QWidget owned by a unique_ptr. ExpectEveryWindowFine sets the language,
 * loads its text file and relabels the main window. It then clicks through each toolbar panel and
 * builds and shows each dialog, passing every window to the caller's check. Dialogs must be called
 * after the language is set, because the upgrade forms take their wizard language when Dialogs
 * runs.
 */
#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "account/agreement_window.h"
#include "account/binding_window.h"
#include "account/find_password_window.h"
#include "account/login_window.h"
#include "account/password_window.h"
#include "account/register_window.h"
#include "app/main_window.h"
#include "contacts/delete_window.h"
#include "contacts/phone_book.h"
#include "protocol/client_state.h"
#include "services/advice_window.h"
#include "services/points_exchange.h"
#include "services/send_email_window.h"
#include "shell/exit_form.h"
#include "shell/f_message.h"
#include "shell/language.h"
#include "shell/set_form.h"
#include "upgrade/upgrade_windows.h"

namespace talvoro::test {

// Every window: built, relabelled and shown as its opener does.
inline std::vector<std::pair<const char*, std::function<std::unique_ptr<QWidget>()>>> Dialogs(
    TMain& main) {
    // Calls refreshLanguage before the window is returned so its texts are those of the current
    // language, then widens the concrete unique_ptr to QWidget; the lambda is generic, so one
    // helper serves every window type that has refreshLanguage.
    auto relabelled = [](auto window) {
        window->refreshLanguage();
        return std::unique_ptr<QWidget>(std::move(window));
    };
    // Any language other than exactly "English", traditional Chinese included, gives the
    // simplified Chinese wizard. The value is fixed when Dialogs is called, and the upgrade
    // factories copy it.
    const TWizardLanguage wizard =
        ClientState.language == "English" ? wlEnglish : wlChineseSimplified;
    // The [&] factories hold main by reference, and the phone book and delete windows use its
    // database, so they may only run while main lives; "message" is returned without any relabel
    // call.
    return {
        {"login",
         [] {
             // The login form relabels through refreshlan, not refreshLanguage, so it cannot go
             // through relabelled.
             auto login = std::make_unique<TLogin_Form>();
             login->refreshlan();
             return std::unique_ptr<QWidget>(std::move(login));
         }},
        {"register", [&] { return relabelled(std::make_unique<TForm_Register>()); }},
        {"agreement", [&] { return relabelled(std::make_unique<TProtocal_From>()); }},
        {"find password", [&] { return relabelled(std::make_unique<TForm_FindPassWord>()); }},
        {"binding", [&] { return relabelled(std::make_unique<TF_Acc>(1)); }},
        {"password", [&] { return relabelled(std::make_unique<TF_modifyPW>()); }},
        {"phone book", [&] { return relabelled(std::make_unique<TPhone_book>(*main.database())); }},
        {"delete", [&] { return relabelled(std::make_unique<TF_delete>(*main.database())); }},
        {"settings", [&] { return relabelled(std::make_unique<TSet_From>()); }},
        {"exit", [&] { return relabelled(std::make_unique<TExit_From>()); }},
        {"message", [] { return std::unique_ptr<QWidget>(std::make_unique<TF_message>()); }},
        {"points", [&] { return relabelled(std::make_unique<Tf_duihuan>()); }},
        {"advice", [&] { return relabelled(std::make_unique<TF_advice>()); }},
        {"e-mail", [&] { return relabelled(std::make_unique<TF_SendEmail>()); }},
        {"upgrade question",
         [=] {
             // Upgrade forms are not relabelled here: their language comes from the wizard
             // argument alone.
             return std::unique_ptr<QWidget>(
                 std::make_unique<TUpgradeQuestionForm>(wizard, "Talvoro", "2.0.1"));
         }},
        {"upgrade progress",
         [=] {
             return std::unique_ptr<QWidget>(
                 std::make_unique<TUpgradeProgressForm>(wizard, "Talvoro", false));
         }},
        {"upgrade password",
         [=] {
             return std::unique_ptr<QWidget>(
                 std::make_unique<TUpgradePasswordForm>(wizard, "talvoro.tar.gz", "user"));
         }},
    };
}

// Looks at every window in each language: the main window at each of its eight panels, then
// every dialog. `faults` says what is wrong with one window, "" when nothing is; `more` runs
// after each language's windows, for the caller's own checks.
inline void ExpectEveryWindowFine(
    TMain& main, const std::function<std::string(QWidget*)>& faults,
    const std::function<void()>& more = [] {}) {
    // Each pass sets ClientState.language, loads its text file and relabels main before any check,
    // so panels and dialogs read that language's texts; English is the one left set afterwards.
    for (const char* language : {"简体中文", "繁體中文", "English"}) {
        SCOPED_TRACE(language);
        ClientState.language = language;
        OpenLanguageFile(language);
        main.refreshLanguage();
        // Relies on the toolbar tags running without gaps from kCall to kHelp; each click shows
        // that panel so the check sees it.
        for (int tag = TMain::kCall; tag <= TMain::kHelp; ++tag) {
            main.RzToolButtonCallClick(tag);
            EXPECT_EQ(faults(&main), "") << "panel " << tag;
        }
        // Dialogs is called anew each pass so the wizard language matches; each window is shown
        // before the check and destroyed at the end of its iteration.
        for (auto& [name, make] : Dialogs(main)) {
            std::unique_ptr<QWidget> window = make();
            window->show();
            EXPECT_EQ(faults(window.get()), "") << name;
        }
        // Runs once per language, after that language's windows, while ClientState still holds it.
        more();
    }
}

}  // namespace talvoro::test
