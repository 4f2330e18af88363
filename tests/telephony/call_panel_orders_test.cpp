// The callback, conference and SMS pages against a loopback platform that records what the
// client sends, and the find buttons and hand-overs of the call panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>

#include "platform/operator.h"
#include "protocol/client_state.h"
#include "protocol/codec.h"
#include "protocol/platform_client.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/remembered_list.h"
#include "shell/settings.h"
#include "support/fake_sip_engine.h"
#include "support/loopback_platform.h"
#include "telephony/call_panel.h"
#include "telephony/sip_engine.h"

namespace talvoro {
namespace {

using test::LoopbackPlatform;
using test::ResponseBody;
using namespace std::chrono_literals;

// Command numbers of the replies that Answer scripts, one per order page.
constexpr std::uint8_t kCallback = 3;
constexpr std::uint8_t kConference = 4;
constexpr std::uint8_t kSendSms = 24;

class CallPanelOrdersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // ClientState is shared, so every test starts from a fresh record and no field carries
        // over from an earlier test.
        ClientState = ClientStateRecord();
        ClientState.account = "8001";
        ClientState.password = "secret";
        ClientState.sipServer = "127.0.0.1:5062";
        ClientState.language = "简体中文";
        // A day back puts the last conference far outside the ten-second guard, so a test's first
        // conference click is not refused.
        ClientState.lastConferenceTime = std::chrono::steady_clock::now() - 24h;
        OpenLanguageFile(ClientState.language);
        // Slots 0 to 4 of each remembered number list are emptied, so expectations such as an
        // empty "RmobileList0" do not depend on earlier tests.
        for (const char* prefix : {"RmobileList", "RemobileList", "mobileList"})
            for (int i = 0; i <= 4; ++i)
                WriteSetting(ListSettingName(prefix, i), "");
        // The client talks to the loopback platform with a 5 s limit; TearDown takes it out of use
        // again before the fixture and client_ are destroyed.
        client_ = std::make_unique<PlatformClient>(platform_.url(), std::chrono::seconds(5));
        UsePlatformClient(client_.get());
        // Setup stops here when the engine cannot be loaded, with its error as the message.
        ASSERT_TRUE(engine_.Load()) << engine_.LoadError();
        engine_.sip_init("sipphone", 0, 11);
        panel_.SetEngine(&engine_);
        // Registration is marked done, and the fake is reset after sip_init, so Journal() holds
        // only what a test itself causes.
        panel_.m_sipregok = true;
        fake_.Reset();
    }
    void TearDown() override { UsePlatformClient(nullptr); }

    // One 200 reply carrying the command and status and no attributes.
    void Answer(std::uint8_t command, int status) {
        platform_.Script({200, ResponseBody(command, status, {})});
    }

    // The value of attribute `name` in request `index`, as the platform reads it.
    std::string Sent(size_t index, const std::string& name) const {
        const auto requests = platform_.Requests();
        if (index >= requests.size()) return "<no request>";
        auto decoded = DecodeMessage(AsBytes(requests[index].body));
        if (!decoded) return "<malformed>";
        const WireAttribute* attribute = FindAttribute(*decoded, AttrTypeOf(name));
        return attribute ? DecodeRequestValue(attribute->typeno, attribute->value) : "<absent>";
    }
    size_t RequestCount() const { return platform_.Requests().size(); }

    QStringList MemberList() const {
        QStringList members;
        for (int i = 0; i < panel_.RzCheckList1->count(); ++i)
            members << panel_.RzCheckList1->item(i)->text();
        return members;
    }

    // Typed into the member entry, then added with the panel's add button.
    void AddMember(const QString& number) {
        panel_.FlatEdit3->setText(number);
        panel_.RzBmpButton28Click();
    }

    // Each press carries only text (key 0), so the target's input filtering sees the characters as
    // typed.
    static void Type(QWidget* target, const QStringList& keys) {
        for (const QString& text : keys) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
            QApplication::sendEvent(target, &press);
        }
    }

    // panel_ is handed engine_ in SetUp; declared later, it is destroyed first.
    LoopbackPlatform platform_;
    std::unique_ptr<PlatformClient> client_;
    test::FakeSipEngine fake_;
    SipEngine engine_;
    CallPanel panel_;
    MessageBoxRecorder boxes_;
};

TEST_F(CallPanelOrdersTest, CallbackNeedsBothNumbersAndSendsNothingWithoutThem) {
    struct Case {
        const char* own;
        const char* called;
    } cases[] = {{"", "13500135000"}, {"  ", "13500135000"}, {"13800138000", " "}};
    for (const auto& c : cases) {
        panel_.FlatComboBox2->setEditText(c.own);
        panel_.FlatComboBox3->setEditText(c.called);
        panel_.RzBmpButtonBackCallClick();
        EXPECT_EQ(boxes_.LastText(), LangText("main", "msg83")) << c.own << "|" << c.called;
    }
    // Checked after all cases: none reached the platform and nothing was remembered.
    EXPECT_EQ(RequestCount(), 0u);
    EXPECT_EQ(ReadSetting("RmobileList0"), "");
}

TEST_F(CallPanelOrdersTest, AcceptedCallbackIsLoggedRememberedAndEmptiesTheCalledBox) {
    QSignalSpy logged(&panel_, &CallPanel::callLogged);
    QSignalSpy kinds(&panel_, &CallPanel::callsTypeChanged);
    Answer(kCallback, 22);
    panel_.FlatComboBox2->setEditText("13800138000");
    // The trailing space shows the three paths: sent and remembered trimmed, logged as typed.
    panel_.FlatComboBox3->setEditText("13500135000 ");
    panel_.RzBmpButtonBackCallClick();
    EXPECT_EQ(Sent(0, "Callee"), "13500135000");
    EXPECT_EQ(Sent(0, "User-Name"), "8001");
    ASSERT_EQ(logged.count(), 1);
    EXPECT_EQ(logged[0], (QVariantList{"CALLBACK", "13800138000", "13500135000 "}));
    // The calls type reported after a callback; a conference reports 5 and the hotline call 3
    // further down.
    EXPECT_EQ(kinds.last()[0].toInt(), 4);
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg45"));
    EXPECT_EQ(panel_.FlatComboBox3->currentText(), "");
    EXPECT_EQ(panel_.FlatComboBox2->currentText(), "13800138000");
    EXPECT_EQ(panel_.RzLabel15->text(), LangText("main", "msg44"));
    EXPECT_EQ(ReadSetting("RmobileList0"), "13800138000");
    EXPECT_EQ(ReadSetting("RemobileList0"), "13500135000");

    Answer(kCallback, 26);  // refused: the fixed text, nothing logged, the box kept
    panel_.FlatComboBox3->setEditText("13500135001");
    panel_.RzBmpButtonBackCallClick();
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg46") + "\r\n");
    EXPECT_EQ(logged.count(), 1);
    EXPECT_EQ(panel_.FlatComboBox3->currentText(), "13500135001");
}

// Each box forgets from its own list, chosen by its tag: 20 the own numbers, 21 the called.
TEST_F(CallPanelOrdersTest, DeleteInAnOpenCallbackListForgetsThatNumber) {
    // Each box paired with the prefix of the list it saves to.
    const std::pair<QComboBox*, const char*> boxes[] = {{panel_.FlatComboBox2, "RmobileList"},
                                                        {panel_.FlatComboBox3, "RemobileList"}};
    for (const auto& [box, prefix] : boxes)
        for (const char* number : {"13800138000", "13800138001"}) {
            box->setEditText(number);
            AddToHistory(box, prefix);
        }
    // Deleting row 0 must leave exactly the other number in slot 0, slot 1 empty, one row in the
    // box, and the other box's list untouched.
    for (const auto& [box, prefix] : boxes) {
        SCOPED_TRACE(prefix);
        const std::string other =
            prefix == std::string("RmobileList") ? "RemobileList0" : "RmobileList0";
        const std::string otherBefore = ReadSetting(other);
        // The key goes to the popup view with row 0 current, as when the list is open.
        box->view()->setCurrentIndex(box->model()->index(0, 0));
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(box->view(), &del);
        EXPECT_EQ(ReadSetting(std::string(prefix) + "0"), "13800138001");
        EXPECT_EQ(ReadSetting(std::string(prefix) + "1"), "");
        EXPECT_EQ(box->count(), 1);
        EXPECT_EQ(ReadSetting(other), otherBefore);
    }
}

TEST_F(CallPanelOrdersTest, MemberListTakesTenNumbersEachOnceAndAlwaysEmptiesTheEntry) {
    AddMember("123");
    AddMember("123");
    AddMember(" 123");  // as typed: another entry
    // Duplicates are judged on the exact text, so only the second "123" is refused.
    EXPECT_EQ(MemberList(), (QStringList{"123", " 123"}));
    // Two entries plus eight make the ten the list holds.
    for (int i = 0; i < 8; ++i)
        AddMember(QString("1350013500%1").arg(i));
    ASSERT_EQ(panel_.RzCheckList1->count(), 10);
    // Refused, yet the entry is still emptied.
    AddMember("13900139000");  // the eleventh
    EXPECT_EQ(panel_.RzCheckList1->count(), 10);
    EXPECT_FALSE(MemberList().contains("13900139000"));
    EXPECT_EQ(panel_.FlatEdit3->text(), "");
    // A text of spaces only is not added and is left in the entry.
    panel_.FlatEdit3->setText("   ");  // nothing to add: the entry stays
    panel_.RzBmpButton28Click();
    EXPECT_EQ(panel_.FlatEdit3->text(), "   ");
}

TEST_F(CallPanelOrdersTest, TickingAMemberAsksAndOnlyOkRemovesIt) {
    AddMember("13500135000");
    AddMember("13500135001");
    // The confirmation is answered with Cancel.
    boxes_.AnswerNext(false);
    panel_.RzCheckList1->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg62"));
    EXPECT_TRUE(boxes_.shown().back().okCancel);
    ASSERT_EQ(MemberList(), (QStringList{"13500135000", "13500135001"}));
    // After Cancel the tick stays and the member is kept.
    EXPECT_EQ(panel_.RzCheckList1->item(0)->checkState(), Qt::Checked);
    panel_.RzCheckList1->item(0)->setCheckState(Qt::Unchecked);  // unticking asks nothing
    EXPECT_EQ(boxes_.shown().size(), 1u);
    // OK this time, so the ticked second member goes.
    boxes_.AnswerNext(true);
    panel_.RzCheckList1->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(MemberList(), QStringList{"13500135000"});
}

TEST_F(CallPanelOrdersTest, ConferenceIsOrderedLoggedAndGuardedForTenSeconds) {
    QSignalSpy logged(&panel_, &CallPanel::callLogged);
    QSignalSpy kinds(&panel_, &CallPanel::callsTypeChanged);
    // With no members the fixed text ends in CRLF and no request is sent.
    panel_.RzBmpButtonConfCallClick();  // empty list
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg46") + "\r\n");
    EXPECT_EQ(RequestCount(), 0u);

    AddMember("13500135000");
    AddMember("13500135001");
    boxes_.AnswerNext(false);  // a member ticked but kept still takes part
    panel_.RzCheckList1->item(1)->setCheckState(Qt::Checked);
    Answer(kConference, 28);
    panel_.RzBmpButtonConfCallClick();
    // Members go comma-joined in list order, the ticked one included.
    EXPECT_EQ(Sent(0, "Callees"), "13500135000,13500135001");
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg47"));
    ASSERT_EQ(logged.count(), 1);
    EXPECT_EQ(logged[0], (QVariantList{"CONFERENCE", "8001", "13500135000,13500135001"}));
    EXPECT_EQ(kinds.last()[0].toInt(), 5);
    // Ordering a conference leaves the member list as it was.
    EXPECT_EQ(panel_.RzCheckList1->count(), 2);

    // The stamp of the conference just ordered now refuses a second click.
    panel_.RzBmpButtonConfCallClick();  // at once again
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg86"));
    EXPECT_EQ(RequestCount(), 1u);
}

// Refused up to and including the tenth second after the last conference, on the monotonic
// clock, so that setting the system clock back cannot block conferences.
TEST_F(CallPanelOrdersTest, TheConferenceGuardEndsAfterTheTenthSecond) {
    // Compilation fails if the stored moment's clock stops being steady_clock.
    static_assert(std::is_same_v<MonotonicMoment::value_type::clock, std::chrono::steady_clock>);
    AddMember("13500135000");
    const struct {
        std::chrono::seconds since;
        bool sent;
    } cases[] = {{10s, false}, {11s, true}};
    for (const auto& c : cases) {
        // Counted as a difference because accepted cases add requests.
        const size_t before = RequestCount();
        ClientState.lastConferenceTime = std::chrono::steady_clock::now() - c.since;
        // A reply is scripted only where a request is expected.
        if (c.sent) Answer(kConference, 28);
        panel_.RzBmpButtonConfCallClick();
        EXPECT_EQ(RequestCount() - before, c.sent ? 1u : 0u) << c.since.count();
        EXPECT_EQ(boxes_.LastText(), LangText("main", c.sent ? "msg47" : "msg86"));
    }
}

TEST_F(CallPanelOrdersTest, RefusedConferenceShowsThePlatformsTextAndDoesNotRestartTheInterval) {
    QSignalSpy logged(&panel_, &CallPanel::callLogged);
    // 11 s back is outside the guard; the value left unchanged after the refusal shows a refused
    // conference sets no new time.
    const auto before = std::chrono::steady_clock::now() - 11s;
    ClientState.lastConferenceTime = before;
    AddMember("13500135000");
    Answer(kConference, 32);
    panel_.RzBmpButtonConfCallClick();
    // The text expected for status 32.
    EXPECT_EQ(boxes_.LastText(), "发起会议失败，您的余额不足");
    EXPECT_EQ(ClientState.lastConferenceTime, before);
    EXPECT_EQ(logged.count(), 0);
    // Not guarded, so a second request reaches the platform.
    panel_.RzBmpButtonConfCallClick();  // still allowed: goes to the platform again
    EXPECT_EQ(RequestCount(), 2u);
}

TEST_F(CallPanelOrdersTest, SmsGoesAsTypedAndKeepsThePage) {
    QSignalSpy logged(&panel_, &CallPanel::callLogged);
    panel_.FlatEditCallees->setText("13500135000,13500135001");
    // Spaces around the message must reach the platform untrimmed.
    panel_.RzMemoSms->setPlainText(" 你好 ");
    Answer(kSendSms, 93);
    panel_.RzBmpButtonSendSmsClick();
    EXPECT_EQ(Sent(0, "Callees"), "13500135000,13500135001");
    EXPECT_EQ(Sent(0, "Msg"), " 你好 ");
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msgsms1"));
    // Refused with 95; whether accepted or refused, both fields stay filled and nothing is logged.
    Answer(kSendSms, 95);
    panel_.RzBmpButtonSendSmsClick();
    EXPECT_EQ(boxes_.LastText(), "账户余额不足，或者无群发短信权限");
    EXPECT_EQ(panel_.FlatEditCallees->text(), "13500135000,13500135001");
    EXPECT_EQ(panel_.RzMemoSms->toPlainText(), " 你好 ");
    EXPECT_EQ(logged.count(), 0);
}

TEST_F(CallPanelOrdersTest, NumberBoxesOfTheOrderPagesFilterTyping) {
    // The callee field keeps digits, commas and spaces and drops a letter, "#" and "*".
    Type(panel_.FlatEditCallees, {"1", "a", ",", "#", " ", "*", "2"});
    EXPECT_EQ(panel_.FlatEditCallees->text(), "1, 2");
    // The member entry keeps digits, "#" and "*" and drops letters and commas.
    Type(panel_.FlatEdit3, {"1", "a", ",", "#", "*", "2"});
    EXPECT_EQ(panel_.FlatEdit3->text(), "1#*2");
    for (QComboBox* box : {panel_.FlatComboBox2, panel_.FlatComboBox3}) {
        // Emptied first so only the typed characters are compared; both boxes keep digits, "#",
        // space and "*" and drop a letter, comma and "-".
        box->setEditText({});
        Type(box->lineEdit(), {"1", "a", ",", "#", " ", "*", "2", "-"});
        EXPECT_EQ(box->currentText(), "1# *2") << box->objectName().toStdString();
    }
    // The callee field is limited to 128 characters.
    EXPECT_EQ(panel_.FlatEditCallees->maxLength(), 128);
}

TEST_F(CallPanelOrdersTest, FindButtonsAskForAContactAndTheNumberLandsInTheirBox) {
    QSignalSpy asked(&panel_, &CallPanel::addressFindClicked);
    // Each click asks for a contact under the button's own object name.
    for (QToolButton* button : {panel_.RzBmpButtonAddressFind, panel_.RzBmpButtonAddressFind2,
                                panel_.RzBmpButtonAddressFind3})
        button->click();
    ASSERT_EQ(asked.count(), 3);
    EXPECT_EQ(asked[0][0], "RzBmpButtonAddressFind");
    EXPECT_EQ(asked[1][0], "RzBmpButtonAddressFind2");
    EXPECT_EQ(asked[2][0], "RzBmpButtonAddressFind3");

    // Filled beforehand so the case below shows the found number replacing the text rather than
    // being added to it.
    panel_.FlatEditCallees->setText("13000000000");
    struct Case {
        const char* selectPhone;
        int page;
        std::function<QString()> box;
    } cases[] = {
        {"RzBmpButtonAddressFind", CallPanel::kCallPage,
         [&] { return panel_.FlatComboBoxCalledID->currentText(); }},
        {"RzBmpButtonAddressFind2", CallPanel::kConferencePage,
         [&] { return panel_.FlatEdit3->text(); }},
        {"RzBmpButtonAddressFind3", CallPanel::kSmsPage,
         [&] { return panel_.FlatEditCallees->text(); }},
    };
    for (const auto& c : cases) {
        // Every case starts on the callback page, so the switch to the box's page can be seen.
        panel_.RzPageControlCall->setCurrentIndex(CallPanel::kCallbackPage);
        panel_.FillFoundNumber(c.selectPhone, "13900139000");
        EXPECT_EQ(c.box(), "13900139000") << c.selectPhone;
        EXPECT_EQ(panel_.RzPageControlCall->currentIndex(), c.page) << c.selectPhone;
    }
    // Switching to the call page leaves its tab hidden.
    EXPECT_FALSE(panel_.RzPageControlCall->isTabVisible(CallPanel::kCallPage));

    // An empty name and a name of no find button change none of the three boxes.
    for (const char* other : {"", "RzBmpButton25"}) {
        panel_.FillFoundNumber(other, "13700137000");
        EXPECT_EQ(panel_.FlatComboBoxCalledID->currentText(), "13900139000");
        EXPECT_EQ(panel_.FlatEdit3->text(), "13900139000");
        EXPECT_EQ(panel_.FlatEditCallees->text(), "13900139000");
    }
}

TEST_F(CallPanelOrdersTest, HandedOverNumbersAreDialledTheirWay) {
    QSignalSpy kinds(&panel_, &CallPanel::callsTypeChanged);
    // The fake answers the dial with 2; the call-ended message below carries that 2 before the
    // next dial.
    fake_.SetCallResult(2);
    panel_.MenuItemCallHotlineClick();
    EXPECT_EQ(fake_.Journal().back(),
              "sip_call(8001," + HotlineNumber() + "," + ClientState.sipServer + ")");
    EXPECT_EQ(kinds.last()[0].toInt(), 3);
    panel_.OnCallMessage(kSipCallEnded, 0, 2);

    panel_.RzPageControlCall->setCurrentIndex(CallPanel::kConferencePage);
    // Dialling from the conference page switches to the call page.
    panel_.DialNumber("13500135000");
    EXPECT_EQ(panel_.RzPageControlCall->currentIndex(), CallPanel::kCallPage);
    EXPECT_EQ(fake_.Journal().back(), "sip_call(8001,13500135000," + ClientState.sipServer + ")");

    // The handed-over numbers replace the member added here, and the conference is ordered at
    // once; it is request 0 because the two dials went to the fake engine, not the platform.
    AddMember("13000000000");
    Answer(kConference, 28);
    panel_.DialConference({"13500135000", "13500135001"});
    EXPECT_EQ(panel_.RzPageControlCall->currentIndex(), CallPanel::kConferencePage);
    EXPECT_EQ(MemberList(), (QStringList{"13500135000", "13500135001"}));
    EXPECT_EQ(Sent(0, "Callees"), "13500135000,13500135001");
}

}  // namespace
}  // namespace talvoro
