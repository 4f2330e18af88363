// The main window's texts for the current language.
#include <QIcon>
#include <QPlainTextEdit>

#include "account/recharge_panel.h"
#include "app/main_window.h"
#include "contacts/contacts_panel.h"
#include "protocol/client_state.h"
#include "protocol/language_names.h"
#include "services/services_panel.h"
#include "shell/design_scale.h"
#include "shell/relabel.h"
#include "shell/version.h"
#include "telephony/call_panel.h"

namespace talvoro {
namespace {

using enum TextRole;

// Each entry ties a language section and key to a control by its objectName, with an optional role
// such as Hint, FieldLabel or Name. The name must match the control's objectName exactly, Chinese
// characters included. Keys and names do not follow one numbering: group021 goes to RzGroup03集团成员
// while group03 goes to RzGroup03呼叫转移.
constexpr TextBinding kHints[] = {
    {{"main", "hint1"}, "RzToolButtonCall", Hint},
    {{"main", "hint2"}, "RzToolButtonAddress", Hint},
    {{"main", "hint3"}, "RzToolButtonToll", Hint},
    {{"main", "hint4"}, "RzToolButtonRecharge", Hint},
    {{"main", "hint5"}, "RzToolButtonOrder", Hint},
    {{"main", "hint14"}, "RzToolButtonSMS", Hint},
    {{"main", "hint6"}, "RzToolButtonService", Hint},
    {{"main", "hint7"}, "RzToolButtonHelp", Hint},
    {{"main", "hint8"}, "RzToolButtonBalance", Hint},
    {{"main", "hint9"}, "RzToolButtonNews", Hint},
    {{"main", "hint10"}, "RzToolButtonScore", Hint},
    {{"main", "hint11"}, "RzToolButtonFee", Hint},
    {{"main", "hint12"}, "RzToolButtonRecommend", Hint},
    {{"main", "sheet1"}, "TabSheetCall"},
    {{"main", "sheet2"}, "TabSheetCallback"},
    {{"main", "sheet3"}, "TabSheetConference"},
    {{"main", "sheet4"}, "TabSheetSms"},
    {{"main", "sheet11"}, "TabSheet11"},
    {{"main", "sheet12"}, "TabSheet12"},
    {{"main", "sheet13"}, "TabSheet13"},
    {{"main", "hint13"}, "RzBmpButtonSystem", Hint},
    {{"access", "Minimise"}, "RzBmpButton8", Hint},
    {{"access", "Close"}, "RzBmpButton10", Hint},
    {{"main", "group00"}, "RzGroup00来电显示"},
    {{"main", "group01"}, "RzGroup01亲情号码"},
    {{"main", "group02"}, "RzGroup02集团号码"},
    {{"main", "group021"}, "RzGroup03集团成员"},
    {{"main", "group03"}, "RzGroup03呼叫转移"},
    {{"main", "group04"}, "RzGroup04漫游申请"},
    {{"main", "group05"}, "RzGroup05开通国际"},
};

// A key may serve several controls. bmpt31 gives seven opening buttons the same text and bmpt25
// three buttons; the two combo boxes take theirs as field labels.
constexpr TextBinding kGroupsToLabels[] = {
    {{"main", "group06"}, "RzGroup06语音包月"},
    {{"main", "group07"}, "RzGroup07游戏休闲"},
    {{"main", "group08"}, "RzGroup08铃声下载"},
    {{"main", "group6"}, "RzGroup6"},
    {{"main", "group7"}, "RzGroup7"},
    {{"main", "group9"}, "RzGroup9"},
    {{"main", "group10"}, "RzGroup10"},
    {{"main", "group11"}, "RzGroup11"},
    {{"main", "bmpt21"}, "RzBmpButtonSaveAddress", Hint},
    {{"main", "bmpt25"}, "RzBmpButton28"},
    {{"main", "bmpt29"}, "RzBmpButton29"},
    {{"main", "bmpt31"}, "RzBmpButton开通来电显示"},
    {{"main", "bmpt31"}, "RzBmpButton集团号"},
    {{"main", "bmpt31"}, "RzBmpButton国际"},
    {{"main", "bmpt31"}, "RzBmpButton语音包月"},
    {{"main", "bmpt31"}, "RzBmpButton亲情号码"},
    {{"main", "bmpt31"}, "RzBmpButton漫游"},
    {{"main", "bmpt31"}, "RzBmpButton呼叫转移"},
    {{"main", "bmpt36"}, "RzBmpButton36"},
    {{"main", "bmpt37"}, "RzBmpButton38"},
    {{"main", "bmpt25"}, "RzBmpButton39"},
    {{"main", "bmpt25"}, "RzBmpButton集团成员"},
    {{"main", "comb1"}, "FlatComboBox2", FieldLabel},
    {{"main", "comb2"}, "FlatComboBox3", FieldLabel},
};

// hint2, hint5, hint6 and hint7 appear again with the Name role, so the two group bars and the two
// memos are named with the same texts the toolbar buttons show as hints.
constexpr TextBinding kFieldsMenusAndLabels[] = {
    {{"main", "edt8"}, "FlatEdit8", FieldLabel},
    {{"main", "edt9"}, "FlatEdit9", FieldLabel},
    {{"main", "edt10"}, "FlatEdit10", FieldLabel},
    {{"main", "menu1"}, "MenuItem1"},
    {{"main", "menu2"}, "MenuItem2"},
    {{"main", "menu3"}, "MenuItem3"},
    {{"main", "menu4"}, "MenuItem4"},
    {{"main", "menu5"}, "MenuItem5"},
    {{"main", "menu6"}, "MenuItem6"},
    {{"main", "menu7"}, "MenuItem7"},
    {{"main", "menu8"}, "MenuItem8"},
    {{"main", "menu9"}, "MenuItem9"},
    {{"main", "menu10"}, "MenuItem10"},
    {{"main", "menu11"}, "MenuItem11"},
    {{"main", "menu12"}, "MenuItem12"},
    {{"main", "N5"}, "N5"},
    {{"main", "N6"}, "N6"},
    {{"main", "N7"}, "N7"},
    {{"main", "N8"}, "N8"},
    {{"main", "N10"}, "N10"},
    {{"main", "N11"}, "N11"},
    {{"main", "N12"}, "N12"},
    {{"main", "N13"}, "N13"},
    {{"main", "N14"}, "ViewIntegral"},
    {{"main", "N15"}, "IntegralExchange"},
    {{"main", "N16"}, "N16"},
    {{"main", "N17"}, "N17"},
    {{"main", "N19"}, "MenuItemCallHotline"},
    {{"main", "N20"}, "MenuItemSendEmail"},
    {{"main", "N21"}, "MenuRecommendByMobile"},
    {{"main", "N22"}, "MenuRecommendByEmail"},
    {{"main", "lab10"}, "RzLabel10"},
    {{"main", "lab15"}, "RzLabel15"},
    {{"main", "GroupCreate"}, "RzRadioButtonCreate"},
    {{"main", "GroupJoin"}, "RzRadioButtonJoin"},
    {{"main", "GroupNo"}, "RzLabelGroupName"},
    {{"main", "GroupPassword"}, "RzLabelGroupPassword"},
    {{"main", "TransferPhone"}, "RzLabelTransferPhone"},
    {{"main", "labsms10"}, "RzLabelSms10"},
    {{"main", "labsms11"}, "RzLabelSms11"},
    {{"main", "labsms12"}, "RzLabelSms12"},
    {{"main", "labsms13"}, "RzLabelSms13"},
    {{"main", "calllab1"}, "RzURLLabel3"},
    {{"main", "calllab2"}, "RzURLLabelCallrule"},
    {{"main", "calllab3"}, "RzURLLabel6"},
    {{"main", "hint2"}, "RzGroupBar3", Name},
    {{"main", "hint5"}, "RzGroupBar1", Name},
    {{"main", "hint6"}, "RzMemo1", Name},
    {{"main", "hint7"}, "RzMemo3", Name},
};

}  // namespace

void TMain::refreshLanguage() {
    // The banner label carries the version after the caption, while the window title has the
    // caption alone; FitTitle runs after the text changes.
    RzLabel7->setText(LangText("main", "caption") + " [V" + kVersionText + "]");
    setWindowTitle(LangText("main", "caption"));
    FitTitle();
    // The main window's own controls are relabelled first. The address and recharge panels are
    // refreshed only if they have been built, and the call panel always is.
    RelabelPanel(this);
    if (FlatPanelAddress) FlatPanelAddress->refreshLanguage();
    // The tray hint text is set again so that it follows the new language.
    ShowTrayHint();
    if (FlatPanelRecharge) FlatPanelRecharge->refreshLanguage();
    PanelCall->refreshLanguage();

    // The two memos, when present, are filled from the per-language text files.
    if (RzMemo1) LoadLangText(RzMemo1, "1.txt");
    if (RzMemo3) LoadLangText(RzMemo3, "2.txt");
    // The account picture is reloaded at 48×48 scaled to the display.
    Image2->setPixmap(AccountPicture().pixmap(Scaled(QSize(48, 48))));
}

// The main window's own texts on `root` and the controls inside it.
void TMain::RelabelPanel(QWidget* root) {
    // The international group is shown only for Simplified Chinese. Its visibility is set after
    // kHints has written its text and before the remaining tables run.
    const bool simplified = LanguageOf(ClientState.language) == Language::SimplifiedChinese;
    ApplyTexts(root, kHints);
    if (QWidget* international = root->findChild<QWidget*>("RzGroup05开通国际"))
        international->setVisible(simplified);
    ApplyTexts(root, kGroupsToLabels);
    ApplyTexts(root, kFieldsMenusAndLabels);
    // The services panel lays out its captions last, once all three tables have set the new texts.
    if (FlatPanelService) FlatPanelService->LayOutCaptions();
}

}  // namespace talvoro
