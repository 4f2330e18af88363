/*
 * Builds the services panel: a group bar with one group per service, each holding a tip, inputs
 * and an apply button at fixed design positions. Clicking a closed group's caption closes every
 * group, opens that one and loads its data from the platform. That data is the service note, the
 * family numbers, the group data, the voice packages or the website links. Clicking an open
 * group's caption closes it. Apply handlers confirm, send the request, show the result and reopen
 * the group so its data reloads. groups_ holds each group in the slot of its Position.
 */
#include "services/services_panel.h"

#include <QVBoxLayout>
#include <algorithm>

#include "platform/operator.h"
#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/result_text.h"
#include "services/marketing.h"
#include "services/service_lists.h"
#include "shell/browser.h"
#include "shell/caption_rows.h"
#include "shell/controls.h"
#include "shell/key_filter.h"
#include "shell/language.h"
#include "shell/message_box.h"

namespace talvoro {
namespace {

// Controls sit in a column as wide as the narrowest window leaves for the bar.
constexpr int kLeft = 4;
constexpr int kWidth = 176;
constexpr QRect kTip{kLeft, 4, kWidth, 112};  // six lines of Chinese text
constexpr QRect kApplyButton{48, 0, 84, 24};  // moved to its row by ApplyButton()

// Every tip uses the same rectangle, word-wrapped and top-aligned so that long notes fill
// downward.
QLabel* Tip(QWidget* parent, const char* name, const QString& text) {
    auto* tip = Make<QLabel>(parent, name, text, kTip);
    tip->setWordWrap(true);
    tip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return tip;
}

QPushButton* ApplyButton(QWidget* parent, const char* name, int y) {
    // Only y changes; for example, y 122 gives the rectangle 48, 122, 84, 24.
    return Make<QPushButton>(parent, name, "申请开通", kApplyButton.translated(0, y));
}

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

std::string Trimmed(const QLineEdit* box) {
    return box->text().trimmed().toStdString();
}

// Shared by the apply handlers; Cancel returns false and no request is sent.
bool Confirmed() {
    return AskOkCancel(LangText("main", "groupApplyconfirm"));
}

}  // namespace

ServicesPanel::ServicesPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("FlatPanelService");
    RzGroupBar1 = new ServiceGroupBar(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(RzGroupBar1);

    // AddGroup appends each group below the last, so the bar shows the groups in this order.
    CreateCallerIdGroup();
    CreateFamilyGroup();
    CreateGroupNumberGroup();
    CreateMemberGroup();
    CreateForwardingGroup();
    CreateRoamingGroups();
    CreateVoicePackageGroup();
    CreateWebsiteGroups();
    // An open group closes on its own. A closed group goes through RzGroupServiceCanOpen, which
    // first closes the others.
    connect(RzGroupBar1, &ServiceGroupBar::captionClicked, this, [this](ServiceGroup* group) {
        group->IsOpen() ? RzGroupServiceOnClose(group) : RzGroupServiceCanOpen(group);
    });
}

void ServicesPanel::CreateCallerIdGroup() {
    // 152 covers the tip (y 4 to 116) and the apply button (y 122 to 146).
    groups_[kCallerId] = RzGroupBar1->AddGroup("RzGroup00来电显示", "来电显示", 152);
    QWidget* area = groups_[kCallerId]->Content();
    // The design tips show until the group opens; ShowNote then replaces each with the platform's
    // note, or empties it on failure.
    RzLabelTips00 = Tip(area, "RzLabelTips00",
                        "温馨提示：您将办理来电显示业务，每月费用5元，正常资费按0.20元/分钟扣取，"
                        "让您的通话更顺畅！");
    RzBmpButton开通来电显示 = ApplyButton(area, "RzBmpButton开通来电显示", 122);
    connect(RzBmpButton开通来电显示, &QPushButton::clicked, this, &ServicesPanel::RzBitBtn27Click);
}

void ServicesPanel::CreateFamilyGroup() {
    groups_[kFamily] = RzGroupBar1->AddGroup("RzGroup01亲情号码", "亲情号码", 244);
    QWidget* area = groups_[kFamily]->Content();
    RzLabelTips01 =
        Tip(area, "RzLabelTips01",
            "温馨提示：您将申请开通亲情号码业务，最多可添加3个亲情号码，每月功能费用5元，"
            "拨打亲情号码资费按0.6元/分钟扣取，其他按正常资费扣费，请确认！");
    FlatEditPhone = Make<QLineEdit>(area, "FlatEditPhone", {kLeft, 120, 120, 22});
    AcceptNumberKeys(FlatEditPhone);
    RzBmpButton39 = Make<QPushButton>(area, "RzBmpButton39", "添加", {128, 120, 52, 22});
    RzCheckList2 = Make<QListWidget>(area, "RzCheckList2", {kLeft, 146, kWidth, 64});
    RzBmpButton亲情号码 = ApplyButton(area, "RzBmpButton亲情号码", 214);
    connect(RzBmpButton39, &QPushButton::clicked, this, &ServicesPanel::RzBmpButton39Click);
    connect(RzBmpButton亲情号码, &QPushButton::clicked, this, &ServicesPanel::RzBitBtn29Click);
}

void ServicesPanel::CreateGroupNumberGroup() {
    groups_[kGroupNumber] = RzGroupBar1->AddGroup("RzGroup02集团号码", "集团号码", 270);
    QWidget* area = groups_[kGroupNumber]->Content();
    RzLabelTips02 =
        Tip(area, "RzLabelTips02",
            "温馨提示：您将加入到填写的集团号，您必须是Talvoro用户才有效，每月费用10元，"
            "成员之间相互拨打免费喔！");
    RzRadioButtonCreate =
        Make<QRadioButton>(area, "RzRadioButtonCreate", "新建集团号码", {kLeft, 120, kWidth, 20});
    RzRadioButtonQuery =
        Make<QRadioButton>(area, "RzRadioButtonQuery", "查询集团号码", {kLeft, 140, kWidth, 20});
    RzRadioButtonJoin =
        Make<QRadioButton>(area, "RzRadioButtonJoin", "加入已有集团号", {kLeft, 160, kWidth, 20});
    // Query is the starting choice, the same one QueryGroup restores after loading.
    RzRadioButtonQuery->setChecked(true);
    auto* numberLabel = Make<QLabel>(area, "RzLabelGroupName", "集团号码", {kLeft, 186, 60, 22});
    RzEditGroup_Number = Make<QLineEdit>(area, "RzEditGroup_Number", {66, 186, 114, 22});
    auto* passwordLabel =
        Make<QLabel>(area, "RzLabelGroupPassword", "集团密码", {kLeft, 212, 60, 22});
    RzEditGroup_Pwd = Make<QLineEdit>(area, "RzEditGroup_Pwd", {66, 212, 114, 22});
    numberLabel->setBuddy(RzEditGroup_Number);
    passwordLabel->setBuddy(RzEditGroup_Pwd);
    RzBmpButton集团号 = ApplyButton(area, "RzBmpButton集团号", 240);
    // All three choices share one handler: Query reloads the group's data, and the other two clear
    // the fields.
    for (QRadioButton* choice : {RzRadioButtonCreate, RzRadioButtonQuery, RzRadioButtonJoin})
        connect(choice, &QRadioButton::clicked, this, &ServicesPanel::RzRadioButtonQueryClick);
    connect(RzBmpButton集团号, &QPushButton::clicked, this, &ServicesPanel::RzBmpButton集团号Click);
}

void ServicesPanel::CreateMemberGroup() {
    groups_[kGroupMembers] = RzGroupBar1->AddGroup("RzGroup03集团成员", "集团成员", 222);
    QWidget* area = groups_[kGroupMembers]->Content();
    RzLabelTips021 =
        Tip(area, "RzLabelTips021",
            "温馨提示：您将和添加的成员申请集团号码业务，成员是Talvoro用户才有效，"
            "每人每月费用10元，成员之间相互拨打免费，对外拨打可享受更多优惠，请确认！");
    FlatEditGroupPhone = Make<QLineEdit>(area, "FlatEditGroupPhone", {kLeft, 120, 120, 22});
    AcceptNumberKeys(FlatEditGroupPhone);
    RzBmpButton集团成员 =
        Make<QPushButton>(area, "RzBmpButton集团成员", "添加", {128, 120, 52, 22});
    RzCheckList3 = Make<QListWidget>(area, "RzCheckList3", {kLeft, 146, kWidth, 70});
    connect(RzBmpButton集团成员, &QPushButton::clicked, this,
            &ServicesPanel::RzBmpButton集团成员Click);
}

void ServicesPanel::CreateForwardingGroup() {
    groups_[kForwarding] = RzGroupBar1->AddGroup("RzGroup03呼叫转移", "呼叫转移", 180);
    QWidget* area = groups_[kForwarding]->Content();
    RzLabelTips03 = Tip(area, "RzLabelTips03",
                        "温馨提示：您将申请通呼叫转移业务，绑定号码来电将直接转接到‘转移到电话号码’"
                        "上，本地转移接听免费，异地转移接听电话更便宜，每月功能费用5元，请确认！");
    auto* label = Make<QLabel>(area, "RzLabelTransferPhone", "呼转号码", {kLeft, 120, 60, 22});
    RzEditTransPhone = Make<QLineEdit>(area, "RzEditTransPhone", {66, 120, 114, 22});
    label->setBuddy(RzEditTransPhone);
    RzBmpButton呼叫转移 = ApplyButton(area, "RzBmpButton呼叫转移", 150);
    connect(RzBmpButton呼叫转移, &QPushButton::clicked, this, &ServicesPanel::RzBitBtn32Click);
}

void ServicesPanel::CreateRoamingGroups() {
    groups_[kRoaming] = RzGroupBar1->AddGroup("RzGroup04漫游申请", "漫游申请", 152);
    QWidget* area = groups_[kRoaming]->Content();
    RzLabelTips04 = Tip(area, "RzLabelTips04",
                        "漫游申请\n温馨提示：您将申请开通漫游业务，每月功能费用5元，不再另收接、"
                        "打漫游费用，请确认！");
    RzBmpButton漫游 = ApplyButton(area, "RzBmpButton漫游", 122);
    connect(RzBmpButton漫游, &QPushButton::clicked, this, &ServicesPanel::RzBitBtn31Click);

    // Built in the same function, so the international group follows roaming in the bar.
    groups_[kInternational] = RzGroupBar1->AddGroup("RzGroup05开通国际", "开通国际", 152);
    area = groups_[kInternational]->Content();
    RzLabelTips05 = Tip(area, "RzLabelTips05",
                        "开通国际申请\n温馨提示：开通此业务可拨打国际电话，不收取月租费用，"
                        "请致电客服电话" +
                            Text(HotlineNumber()) + "进行办理！");
    RzBmpButton国际 = ApplyButton(area, "RzBmpButton国际", 122);
    connect(RzBmpButton国际, &QPushButton::clicked, this, &ServicesPanel::RzBitBtn开通国际Click);
}

void ServicesPanel::CreateVoicePackageGroup() {
    groups_[kVoicePackage] = RzGroupBar1->AddGroup("RzGroup06语音包月", "语音包月", 150);
    QWidget* area = groups_[kVoicePackage]->Content();
    // The package list fills the top of the area, and KeepOneChecked makes it a single choice.
    RzCheckList语音包月 = Make<QListWidget>(area, "RzCheckList语音包月", {kLeft, 4, kWidth, 110});
    KeepOneChecked(RzCheckList语音包月);
    RzBmpButton语音包月 = ApplyButton(area, "RzBmpButton语音包月", 120);
    connect(RzBmpButton语音包月, &QPushButton::clicked, this, &ServicesPanel::RzBitBtn30Click);
}

void ServicesPanel::CreateWebsiteGroups() {
    groups_[kWebsites] =
        RzGroupBar1->AddGroup("RzGroup07游戏休闲", "游戏休闲", kWebsiteLinks * kWebsiteRowHeight);
    QWidget* area = groups_[kWebsites]->Content();
    for (int i = 0; i < kWebsiteLinks; ++i) {
        const std::string name = "RzURLGamewebsite" + std::to_string(i);
        auto* link = new LinkLabel(area);
        link->setObjectName(QString::fromStdString(name));
        link->setGeometry(Scaled(QRect(12, 4 + i * kWebsiteRowHeight, 164, 22)));
        // Links stay hidden until QueryWebsites fills them. Each one keeps its target in the
        // "address" property that its click handler reads.
        link->hide();
        connect(link, &LinkLabel::clicked, link,
                [link] { OpenWebAddress(link->property("address").toString()); });
        RzURLGamewebsite[i] = link;
    }
    // The ringtones group has a zero-height area and is hidden, and opening it loads nothing.
    groups_[kRingtones] = RzGroupBar1->AddGroup("RzGroup08铃声下载", "铃声下载", 0);
    groups_[kRingtones]->hide();
}

// All seven apply buttons are shown first, so a failed business-list query leaves every button
// visible. Each guarded service the account holds then hides its button. This function does not
// hide the group-number or voice-package buttons.
void ServicesPanel::RefreshBusinessButtons() {
    struct Guarded {
        char service;
        QPushButton* button;
    };
    const Guarded guarded[] = {{'1', RzBmpButton开通来电显示},
                               {'2', RzBmpButton亲情号码},
                               {'4', RzBmpButton呼叫转移},
                               {'5', RzBmpButton漫游},
                               {'6', RzBmpButton国际}};
    for (QPushButton* button :
         {RzBmpButton开通来电显示, RzBmpButton亲情号码, RzBmpButton集团号, RzBmpButton呼叫转移,
          RzBmpButton漫游, RzBmpButton国际, RzBmpButton语音包月})
        button->show();
    const std::string message = CmdUserBusinessList(ClientState.account, ClientState.password);
    if (!IsSuccess(message)) return;
    const QString held = HeldServices(message);
    // For held "1,5,", caller ID matches "1," and roaming matches "5", so those two buttons hide.
    for (const auto& [service, button] : guarded)
        if (HidesApplyButton(held, service)) button->hide();
}

// Closes every group and empties every line edit and list widget under the panel, the group fields
// and package list included. It also hides the links and drops the parsed packages; the tips keep
// their text.
void ServicesPanel::ForgetAccount() {
    RzGroupBar1->CloseAll();
    for (QLineEdit* box : findChildren<QLineEdit*>())
        box->clear();
    for (QListWidget* list : findChildren<QListWidget*>())
        list->clear();
    for (LinkLabel* link : RzURLGamewebsite)
        link->hide();
    // Reset together with the package list just cleared, so that parsed packages and shown rows
    // stay in step.
    monthTypes_ = {};
}

void ServicesPanel::RzGroupServiceCanOpen(ServiceGroup* group) {
    RzGroupBar1->CloseAll();
    group->Open();
    // Each Create function stores its group in the slot of its Position, so the index is the
    // Position. A group not in groups_ maps past the last slot and matches no case.
    const auto position =
        static_cast<Position>(std::find(groups_.begin(), groups_.end(), group) - groups_.begin());
    switch (position) {
        case kCallerId:
            // The note id is the service code; both group cases use "3".
            return ShowNote(RzLabelTips00, "1");
        case kFamily:
            ShowNote(RzLabelTips01, "2");
            return QueryFamily();
        case kGroupNumber:
            ShowNote(RzLabelTips02, "3");
            return QueryGroup(false);
        case kGroupMembers:
            ShowNote(RzLabelTips021, "3");
            return QueryGroup(true);
        case kForwarding:
            ShowNote(RzLabelTips03, "4");
            // The field is refilled from the signed-in state on each open, so an edit that was not
            // sent is discarded.
            RzEditTransPhone->setText(Text(ClientState.transPhone));
            return;
        case kRoaming:
            return ShowNote(RzLabelTips04, "5");
        case kInternational:
            return ShowNote(RzLabelTips05, "6");
        case kVoicePackage:
            return QueryVoicePackages(group);
        case kWebsites:
            return QueryWebsites();
        case kRingtones:
            return;
    }
}

void ServicesPanel::RzGroupServiceOnClose(ServiceGroup* group) {
    group->Close();
}

// A failed query empties the tip: the design text would describe a service the platform
// could not confirm.
void ServicesPanel::ShowNote(QLabel* tip, const char* service) {
    std::string note;
    GetBusinessNote(service, note);
    tip->setText(Text(note));
}

void ServicesPanel::QueryFamily() {
    const std::string message = CmdQueryFamilyPhones(ClientState.account, ClientState.password);
    // A failed query keeps the current list; only a successful one replaces it.
    if (!IsSuccess(message)) return;
    RzCheckList2->clear();
    RzCheckList2->addItems(NumberList(message));
}

// The group number and password for the group-number group, the member list for the
// member group.
void ServicesPanel::QueryGroup(bool members) {
    std::string number, password, phones;
    const std::string message =
        CmdQueryGroup(ClientState.account, ClientState.password, number, password, phones);
    if (!IsSuccess(message)) return;
    if (members) {
        RzCheckList3->clear();
        RzCheckList3->addItems(NumberList(message));
        return;
    }
    RzEditGroup_Number->setText(Text(number));
    RzEditGroup_Pwd->setText(Text(password));
    // setChecked does not emit clicked, so this does not call back into RzRadioButtonQueryClick.
    RzRadioButtonQuery->setChecked(true);
}

void ServicesPanel::QueryVoicePackages(ServiceGroup* group) {
    const std::string message = CmdBusinessNote(ClientState.account, ClientState.password, "7");
    if (!IsSuccess(message)) {
        // Closing on failure leaves no group open, since every other group was closed before this
        // one opened.
        group->Close();
        return ShowMessage(Text(message));
    }
    // The list and monthTypes_ come from the same parse in the same order, so a checked row
    // indexes its package.
    ParseProfiles(DecodePlatformText(AfterSuccess(message)).toStdString(), monthTypes_);
    QStringList packages;
    for (int i = 0; i < monthTypes_.itemcount; ++i)
        packages << Text(monthTypes_.itemcontent[i].itemvalue);
    FillCheckList(RzCheckList语音包月, packages);
}

void ServicesPanel::QueryWebsites() {
    std::string websites;
    if (!IsSuccess(CmdBusinessWebsites(ClientState.account, ClientState.password, websites)))
        return;
    TITEMPROFILES sites;
    ParseProfiles(DecodePlatformText(websites).toStdString(), sites);
    // Three sites make the area three rows tall, and none makes it zero height.
    groups_[kWebsites]->SetContentHeight(kWebsiteRowHeight * sites.itemcount);
    for (int i = 0; i < kWebsiteLinks; ++i) {
        LinkLabel* link = RzURLGamewebsite[i];
        link->setVisible(i < sites.itemcount);
        if (i >= sites.itemcount) continue;
        // itemid becomes the link's caption and itemvalue its address.
        link->setText(Text(sites.itemcontent[i].itemid));
        link->setProperty("address", Text(sites.itemcontent[i].itemvalue));
    }
}

// Shows the given success text, or the platform's own answer text when the answer is not a
// success.
void ServicesPanel::ShowResult(const std::string& message, const QString& success) {
    ShowMessage(IsSuccess(message) ? success : Text(message));
}

// Reopening runs the full open path again: the other groups close and the group's note or data
// reloads.
void ServicesPanel::Reopen(Position position) {
    RzGroupServiceCanOpen(groups_[position]);
}

// Used by caller ID, roaming and international. It confirms, applies the service code with "1" and
// empty extra fields, and hides the button only on success. It then shows the outcome either way
// and reopens the group.
void ServicesPanel::ApplyAndHide(const char* service, QPushButton* button, Position position) {
    if (!Confirmed()) return;
    const std::string message =
        CmdApplyBusiness(ClientState.account, ClientState.password, service, "1", "", "");
    if (IsSuccess(message)) button->hide();
    ShowResult(message, LangText("main", "groupApplyOK"));
    Reopen(position);
}

void ServicesPanel::RzBitBtn27Click() {
    ApplyAndHide("1", RzBmpButton开通来电显示, kCallerId);
}

void ServicesPanel::RzBitBtn31Click() {
    ApplyAndHide("5", RzBmpButton漫游, kRoaming);
}

void ServicesPanel::RzBitBtn开通国际Click() {
    ApplyAndHide("6", RzBmpButton国际, kInternational);
}

// An account that already holds the service is told it succeeded without a request.
void ServicesPanel::RzBitBtn29Click() {
    if (!Confirmed()) return;
    // Unlike ApplyAndHide, this leaves the family apply button visible after a success.
    const std::string message =
        HasBusiness(ClientState.account, ClientState.password, "2")
            ? std::string(kSuccess)
            : CmdApplyBusiness(ClientState.account, ClientState.password, "2", "1", "", "");
    ShowResult(message, LangText("main", "groupApplyOK"));
    Reopen(kFamily);
}

void ServicesPanel::RzBmpButton39Click() {
    const QString number = FlatEditPhone->text().trimmed();
    // Duplicates are found by trimmed text, so " 123" matches a listed "123".
    for (int row = 0; row < RzCheckList2->count(); ++row) {
        if (RzCheckList2->item(row)->text().trimmed() == number)
            return ShowMessage(LangText("main", "addphonedup"));
    }
    if (!AskOkCancel(LangText("main", "sureaddphone"))) return;
    // The number is sent as typed, without the trimming the duplicate check applied.
    ShowResult(CmdAddFamilyPhone(ClientState.account, ClientState.password,
                                 FlatEditPhone->text().toStdString()),
               LangText("main", "addphoneok"));
    Reopen(kFamily);
}

// Joining needs the group's number and password; any other choice creates a new group,
// whose number and password the success message shows.
void ServicesPanel::RzBmpButton集团号Click() {
    // Both fields are read before the confirmation; the create branch does not use them.
    const std::string number = Trimmed(RzEditGroup_Number);
    const std::string password = Trimmed(RzEditGroup_Pwd);
    if (!Confirmed()) return;
    if (RzRadioButtonJoin->isChecked()) {
        ShowResult(CmdJoinGroup(ClientState.account, ClientState.password, number, password),
                   LangText("main", "groupApplyOK"));
    } else {
        const std::string message = CmdCreateGroup(ClientState.account, ClientState.password);
        // On success, the trimmed text after the success marker follows the OK text and a comma.
        ShowResult(message, LangText("main", "groupApplyOK") + "," +
                                Text(std::string(AfterSuccess(message))).trimmed());
    }
    Reopen(kGroupNumber);
}

void ServicesPanel::RzRadioButtonQueryClick() {
    // Query reloads the group's number and password; Create and Join empty both fields for typing.
    if (RzRadioButtonQuery->isChecked()) return QueryGroup(false);
    RzEditGroup_Number->clear();
    RzEditGroup_Pwd->clear();
}

void ServicesPanel::RzBmpButton集团成员Click() {
    if (!AskOkCancel(LangText("main", "sureaddphone"))) return;
    ShowResult(CmdAddGroupPhone(ClientState.account, ClientState.password,
                                FlatEditGroupPhone->text().toStdString()),
               LangText("main", "addphoneok"));
    Reopen(kGroupMembers);
}

// The forwarding number goes as typed; the signed-in state keeps its own until the next
// sign-in.
void ServicesPanel::RzBitBtn32Click() {
    if (!Confirmed()) return;
    ShowResult(CmdApplyBusiness(ClientState.account, ClientState.password, "4", "1",
                                RzEditTransPhone->text().toStdString(), ""),
               LangText("main", "groupApplyOK"));
    Reopen(kForwarding);
}

void ServicesPanel::RzBitBtn30Click() {
    // The last checked row decides, and the upper bound rejects rows with no parsed package behind
    // them.
    const int row = LastCheckedRow(RzCheckList语音包月);
    if (row < 0 || row >= monthTypes_.itemcount)
        return ShowMessage(LangText("main", "choicemonthtype"));
    const TITEMPROFILE& package = monthTypes_.itemcontent[row];
    if (!AskOkCancel(LangText("main", "groupApplyconfirm") + "[" +
                     Text(package.itemvalue).trimmed() + "]"))
        return;
    // The package's itemid goes as the last argument with service "7". The button stays visible
    // and the group is not reopened.
    ShowResult(
        CmdApplyBusiness(ClientState.account, ClientState.password, "7", "1", "", package.itemid),
        LangText("main", "groupApplyOK"));
}

void ServicesPanel::LayOutCaptions() {
    // Only these two groups pair labels with fields: the group number and password, and the
    // forwarding number.
    for (Position group : {kGroupNumber, kForwarding})
        LayOutCaptionRows(groups_[group]->Content(), kLeft, 2, kLeft + kWidth, 60);
}

}  // namespace talvoro
