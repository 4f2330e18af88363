/*
 * Tests every operation that talks to the platform against the scripted platform of
 * ProtocolFixture. Operations() holds one case per operation or variant, listing the command and
 * request attributes it must send, the answer the platform scripts, and the outcome it must
 * return. Two table-driven tests use the table. One checks the attributes sent and the outcome
 * rebuilt from a successful answer; the other checks that a refusal or an absent client yields
 * only the result text and empties the outputs. The remaining tests cover language-file labels,
 * how HasBusiness searches the business list, text that is not UTF-8, and the 223 login answer.
 */
#include "protocol/commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "protocol/exchange.h"
#include "protocol/result_text.h"
#include "protocol_fixture.h"

namespace talvoro {
namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;
using Outcome = std::vector<std::string>;  // the message (or truth value) first, then outputs

// Outputs start out stale, so a test sees whether an operation empties them.
const std::string kStale = "stale";

// One operation run against one scripted answer. Tests write the platform's script from command,
// successCode and answer, and then compare the request the platform received and the Outcome
// returned by run.
struct OperationCase {
    const char* name;
    // Calls the operation with fixed inputs and returns its message or truth value followed by
    // each output, in the order onSuccess lists them.
    std::function<Outcome()> run;
    std::uint8_t command;
    // The result code the scripted answer carries so that the operation treats it as success.
    std::uint8_t successCode;
    Attrs sent;    // request attributes before "Accept-Language", as the platform decodes them
    Attrs answer;  // what a successful answer carries
    // What run must return when the answer carries successCode. The failure test reuses its size
    // and derives the failure outcome from it.
    Outcome onSuccess;
    // Sets ClientState.language before the run; the Accept-Language value each request ends with
    // is derived from it.
    std::string language = "简体中文";
};

// Builds kHundredChinese: 100 copies of one three-byte UTF-8 character, 300 bytes in all.
std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

const std::string kHundredChinese = Repeat("话", 100);
// The closing line of the balance message when no language file is loaded; the English test
// replaces it with a text from the language file.
const std::string kBalanceNotice = "系统每天免费查询4次，若超出则按0.2元/次，请谨慎操作！";

// The request opening of the operations that act for an account.
Attrs Account(Attrs more = {}, const std::string& password = "pw") {
    // User-Name and User-Password open every request that acts for account 8001. The password
    // defaults to "pw", and the attributes in more follow them.
    Attrs out = {{"User-Name", "8001"}, {"User-Password", password}};
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

std::vector<OperationCase> Operations() {
    std::vector<OperationCase> cases = {
        {"CmdLogin",
         [] {
             // Every output starts as kStale, so an outcome of empty strings proves the operation
             // cleared them.
             std::string account = kStale, sip = kStale, type = kStale, mobile = kStale;
             ClientState.transPhone = kStale;
             // The padded number goes out trimmed as User-Name, and the Trans_Phone of the answer
             // is kept in ClientState.transPhone as well as the outputs.
             auto message = CmdLogin(" 13800138000 ", "pw", account, sip, type, mobile);
             return Outcome{message, account, sip, type, mobile, ClientState.transPhone};
         },
         57,
         220,
         {{"User-Name", "13800138000"}, {"User-Password", "pw"}},
         {{"User-Name", "8001"},
          {"ip_voice_server", "10.0.0.1:5060"},
          {"user-type", "3"},
          {"Mobile", "13800138000"},
          {"Trans_Phone", "13900139000"}},
         {"成功", "8001", "10.0.0.1:5060", "3", "13800138000", "13900139000"}},
        {"CmdRegisterMobile",
         [] {
             std::string sip = kStale, type = kStale;
             // Account and password go out as Card-No and Card-pwd, after Mobile, with Ter_type
             // "pc" added.
             auto message = CmdRegisterMobile("8001", "pw", "13800138000", sip, type);
             return Outcome{message, sip, type};
         },
         1,
         1,
         {{"Mobile", "13800138000"}, {"Card-No", "8001"}, {"Card-pwd", "pw"}, {"Ter_type", "pc"}},
         {{"ip_voice_server", "10.0.0.1"}, {"user-type", "2"}},
         {"成功", "10.0.0.1", "2"}},
        {"CmdAutoRegister without the optional attributes",
         [] {
             // The empty e-mail and the recommender of only a blank are left out of the request;
             // the result joins account, password and balance, each followed by a tab.
             return Outcome{
                 CmdAutoRegister("xgl6134", "Talvoro", "13800138000", "2.0.0", "86", "", " ")};
         },
         22,
         8,
         {{"Mobile", "13800138000"},
          {"User-Brand", "Talvoro"},
          {"Software_version", "2.0.0"},
          {"Agent-Name", "xgl6134"},
          {"User-Per", "1"},
          {"User-Inter", "86"},
          {"Ter_type", "pc"}},
         {{"User-Name", "8009"}, {"User-Password", "123456"}, {"User-Balance", "5.00"}},
         {"成功8009\t123456\t5.00\t"}},
        {"CmdAutoRegister with every attribute",
         [] {
             // With both given, User-Email follows User-Brand and Recommendation-Name comes just
             // before Ter_type.
             return Outcome{CmdAutoRegister("xgl6134", "Talvoro", "13800138000", "2.0.0", "86",
                                            "a@b.cn", "8002")};
         },
         22,
         8,
         {{"Mobile", "13800138000"},
          {"User-Brand", "Talvoro"},
          {"User-Email", "a@b.cn"},
          {"Software_version", "2.0.0"},
          {"Agent-Name", "xgl6134"},
          {"User-Per", "1"},
          {"User-Inter", "86"},
          {"Recommendation-Name", "8002"},
          {"Ter_type", "pc"}},
         {{"User-Name", "8009"}, {"User-Password", "123456"}, {"User-Balance", "5.00"}},
         {"成功8009\t123456\t5.00\t"}},
        {"CmdQueryBalance with the default texts",
         [] { return Outcome{CmdQueryBalance("8001", "pw")}; },
         5,
         38,
         Account(),
         {{"User-Balance", "12.50"}, {"Gift-Balance", "3.00"}},
         {"成功余额:12.50 赠送余额:3.00\n\n" + kBalanceNotice}},
        {"CmdChangePassword",
         [] { return Outcome{CmdChangePassword("8001", "old", "new123")}; },
         6,
         41,
         Account({{"User-New-Password", "new123"}, {"User-New-Password-Confirm", "new123"}}, "old"),
         {},
         {"成功"}},
        {"CmdModifyBinding",
         [] { return Outcome{CmdModifyBinding("8001", "pw", "13900139000")}; },
         7,
         46,
         Account({{"New-Mobile", "13900139000"}}),
         {},
         {"成功"}},
        {"CmdFindPassword",
         [] { return Outcome{CmdFindPassword(" 8001 ")}; },
         25,
         101,
         {{"User-Name", "8001"}, {"Find_Pwd_way", "1"}},
         {},
         {"成功"}},
        {"CmdCardRecharge",
         [] { return Outcome{CmdCardRecharge("8001", "C1", "P1")}; },
         2,
         34,
         {{"Card-No", "C1"}, {"Card-pwd", "P1"}, {"User-Name", "8001"}},
         {},
         {"成功"}},
        {"CmdRechargeOrder",
         [] {
             std::string text = kStale, order = kStale;
             // Empty card number and password are still sent as empty Card-No and Card-pwd
             // attributes.
             auto message = CmdRechargeOrder("8001", "", "", "100", "BANK", text, order);
             return Outcome{message, text, order};
         },
         26,
         88,
         {{"Card-No", ""},
          {"Card-pwd", ""},
          {"User-Name", "8001"},
          {"Pay-Money", "100"},
          {"Pay-Channel", "BANK"}},
         {{"Replay-Message", "http://pay.example/p"}, {"orderid", "O42"}},
         {"成功", "http://pay.example/p", "O42"}},
        {"CmdCardPayment without expiry and code",
         [] {
             // The blank expiry and the empty code leave expire_date and cvv out. Name keeps its
             // spaces, since its value is sent whole.
             return Outcome{CmdCardPayment("8001", "6222", "", "100", " 张三 ", "110101",
                                           "13800138000", " ", "")};
         },
         26,
         88,
         {{"Card-No", "6222"},
          {"Card-pwd", ""},
          {"User-Name", "8001"},
          {"Pay-Money", "100"},
          {"Pay-Channel", "IVR"},
          {"Name", " 张三 "},
          {"Idcard", "110101"},
          {"Mobile", "13800138000"}},
         {},
         {"成功"}},
        {"CmdCardPayment filling every slot",
         [] {
             // An empty Name is still sent; expire_date and cvv follow Mobile once both are given.
             return Outcome{CmdCardPayment("8001", "6222", "", "100", "", "110101", "13800138000",
                                           "12/28", "123")};
         },
         26,
         88,
         {{"Card-No", "6222"},
          {"Card-pwd", ""},
          {"User-Name", "8001"},
          {"Pay-Money", "100"},
          {"Pay-Channel", "IVR"},
          {"Name", ""},
          {"Idcard", "110101"},
          {"Mobile", "13800138000"},
          {"expire_date", "12/28"},
          {"cvv", "123"}},
         {},
         {"成功"}},
        {"CmdCallback",
         [] { return Outcome{CmdCallback("8001", "pw", "  13800138000 ")}; },
         3,
         22,
         Account({{"Callee", "13800138000"}}),
         {},
         {"成功"}},
        {"CmdConference",
         [] { return Outcome{CmdConference("8001", "pw", "138,139")}; },
         4,
         28,
         Account({{"Callees", "138,139"}}),
         {},
         {"成功"}},
        {"CmdSendSms",
         [] { return Outcome{CmdSendSms("8001", "pw", " 138,139 ", "  你好 ")}; },
         24,
         93,
         Account({{"Callees", "138,139"}, {"Msg", "  你好 "}}),
         {},
         {"成功"}},
        {"CmdQueryPoints",
         [] {
             std::string rules = kStale;
             // The message is the success text followed by User-Integral. rules comes from
             // Exchange-Charges-Rule, and Integral-Rule is not used.
             auto message = CmdQueryPoints("8001", "pw", rules);
             return Outcome{message, rules};
         },
         29,
         109,
         Account(),
         {{"User-Integral", "1200"},
          {"Integral-Rule", "ignored"},
          {"Exchange-Charges-Rule", "1,100分换1元;"}},
         {"成功1200", "1,100分换1元;"}},
        {"CmdRedeemPoints",
         [] { return Outcome{CmdRedeemPoints("8001", "pw", "1")}; },
         30,
         111,
         Account({{"User-Integral", "1"}}),
         {{"User-Integral", "1100"}},
         {"成功1100"}},
        {"CmdApplyBusiness for forwarding without a number",
         [] { return Outcome{CmdApplyBusiness("8001", "pw", "4", "1", "  ", "")}; },
         31,
         115,
         Account({{"User-Business", "4"}, {"User-Business-Act", "1"}}),
         {},
         {"成功"}},
        {"CmdApplyBusiness for a monthly package",
         [] { return Outcome{CmdApplyBusiness("8001", "pw", "7", "1", "", "2")}; },
         31,
         115,
         Account({{"User-Business", "7"}, {"User-Business-Act", "1"}, {"Month-Type", "2"}}),
         {},
         {"成功"}},
        {"CmdRecommendFriend",
         [] { return Outcome{CmdRecommendFriend("8001", "pw", "13800138000", "", "1")}; },
         32,
         119,
         Account({{"Recommendation-Mobile", "13800138000"},
                  {"Recommendation-Email", ""},
                  {"Recommendation-Type", "1"}}),
         {},
         {"成功"}},
        {"CmdUserBusinessList",
         [] { return Outcome{CmdUserBusinessList("8001", "pw")}; },
         33,
         123,
         Account(),
         {{"User-Business-List", "1,2,4,"}},
         {"成功1,2,4,"}},
        {"HasBusiness",
         [] { return Outcome{HasBusiness("8001", "pw", "2") ? "yes" : "no"}; },
         33,
         123,
         Account(),
         {{"User-Business-List", "1,2,4,"}},
         {"yes"}},
        {"CmdQueryPromotions",
         [] { return Outcome{CmdQueryPromotions("8001", "pw")}; },
         38,
         134,
         Account(),
         {{"User-Promotion-List", "充值送话费"}},
         {"成功充值送话费"}},
        {"CmdAdList",
         [] { return Outcome{CmdAdList("1", "5")}; },
         39,
         136,
         {{"Ad_type", "1"}, {"Ad_counts", "5"}},
         {{"Ad_code_list", "a1;a2;"}},
         {"成功a1;a2;"}},
        {"CmdAdContent",
         [] {
             std::string title = kStale, content = kStale;
             // The title and content of the answer fill the two outputs; the message is the bare
             // success text.
             auto message = CmdAdContent("12", title, content);
             return Outcome{message, title, content};
         },
         40,
         141,
         {{"Ad_code", "12"}},
         {{"Ad-Title", "标题"}, {"Ad-Content", "内容"}},
         {"成功", "标题", "内容"}},
        {"CmdAddFamilyPhone",
         [] { return Outcome{CmdAddFamilyPhone("8001", "pw", "138")}; },
         43,
         165,
         Account({{"Family_Phone", "138"}}),
         {},
         {"成功"}},
        {"CmdQueryFamilyPhones",
         [] { return Outcome{CmdQueryFamilyPhones("8001", "pw")}; },
         44,
         168,
         Account(),
         {{"Family_Phones", "138,139,"}},
         {"成功138,139,"}},
        {"CmdCreateGroup",
         [] { return Outcome{CmdCreateGroup("8001", "pw")}; },
         45,
         170,
         Account(),
         {{"Group_Number", "G1"}, {"Group_Pwd", "P1"}},
         {"成功集团号:G1 密码:P1"}},
        {"CmdAddGroupPhone",
         [] { return Outcome{CmdAddGroupPhone("8001", "pw", "139")}; },
         46,
         199,
         Account({{"Group_Phone", "139"}}),
         {},
         {"成功"}},
        {"CmdJoinGroup",
         [] { return Outcome{CmdJoinGroup("8001", "pw", "G1", "P1")}; },
         47,
         174,
         Account({{"Group_Number", "G1"}, {"Group_Pwd", "P1"}}),
         {},
         {"成功"}},
        {"CmdQueryGroup",
         [] {
             std::string number = kStale, password = kStale, members = kStale;
             // The member list appears twice: after the success text in the message, and in
             // members.
             auto message = CmdQueryGroup("8001", "pw", number, password, members);
             return Outcome{message, number, password, members};
         },
         48,
         177,
         Account(),
         {{"Group_Number", "G1"}, {"Group_Pwd", "P1"}, {"Group_Phones", "138,139,"}},
         {"成功138,139,", "G1", "P1", "138,139,"}},
        // UTF-8 travels unconverted, so the 100 characters are 300 bytes on the wire.
        {"CmdFeedback",
         [] { return Outcome{CmdFeedback("8001", "pw", kHundredChinese)}; },
         49,
         181,
         Account({{"User-message", kHundredChinese}}),
         {},
         {"成功"}},
        {"CmdBusinessNote for the monthly package",
         [] { return Outcome{CmdBusinessNote("8001", "pw", "7")}; },
         54,
         212,
         Account({{"User-Business", "7"}}),
         {{"Business-Note", "说明"}, {"Month-Type-List", "1,包月A;"}},
         {"成功1,包月A;"}},
        {"CmdBusinessNote for another code",
         [] { return Outcome{CmdBusinessNote("8001", "pw", "07")}; },
         54,
         212,
         Account({{"User-Business", "07"}}),
         {{"Business-Note", "说明"}, {"Month-Type-List", "1,包月A;"}},
         {"成功说明"}},
        {"GetBusinessNote",
         [] {
             // GetBusinessNote takes the account and password from ClientState rather than from
             // arguments, so the request still opens with 8001 and "pw".
             ClientState.account = "8001";
             ClientState.password = "pw";
             std::string note = kStale;
             // It returns a truth value instead of a message and writes the Business-Note text
             // into note. The "7" and "07" cases above show that the code is matched as text: only
             // "7" gives Month-Type-List.
             const bool ok = GetBusinessNote("5", note);
             return Outcome{ok ? "yes" : "no", note};
         },
         54,
         212,
         Account({{"User-Business", "5"}}),
         {{"Business-Note", "漫游说明"}},
         {"yes", "漫游说明"}},
        {"CmdBusinessWebsites",
         [] {
             std::string sites = kStale;
             // The message is the bare success text; the site list comes back only in sites.
             auto message = CmdBusinessWebsites("8001", "pw", sites);
             return Outcome{message, sites};
         },
         56,
         217,
         Account(),
         {{"Business-Websites", "网站,http://x.cn;"}},
         {"成功", "网站,http://x.cn;"}},
    };
    // The group labels are the same in every language.
    for (const auto& c : std::vector<OperationCase>(cases))
        if (std::string_view(c.name) == "CmdCreateGroup") {
            // The loop walks a copy of cases because pushing into the vector it iterates would
            // invalidate the iterators.
            cases.push_back(c);
            cases.back().name = "CmdCreateGroup in English";
            cases.back().language = "English";
        }
    return cases;
}

class OperationsTest : public test::ProtocolFixture {
  protected:
    // Turns each received attribute back into its dictionary name and decoded value, so
    // expectations can be written as the UTF-8 pairs the operations were given. Types missing from
    // the dictionary get an empty name.
    static Attrs Decoded(const DecodedMessage& message) {
        Attrs out;
        for (const auto& [typeno, value] : message.attributes)
            out.emplace_back(AttrNameOf(typeno), DecodeRequestValue(typeno, value));
        return out;
    }
    static std::string Answer(const OperationCase& c, int code) {
        // A response with the case's command, the given code and all answer attributes, whatever
        // the code.
        return test::ResponseBody(c.command, code, c.answer);
    }
};

TEST_F(OperationsTest, SendTheirAttributesInOrderAndRebuildTheMessage) {
    for (const auto& c : Operations()) {
        SCOPED_TRACE(c.name);
        ClientState.language = c.language;
        platform_.Script({.body = Answer(c, c.successCode)});
        // The platform keeps requests from earlier cases in the loop, so the count before the run
        // is compared with the count after it: exactly one new request.
        const std::size_t before = platform_.Requests().size();
        EXPECT_EQ(c.run(), c.onSuccess);

        const auto received = Received();
        ASSERT_EQ(received.size(), before + 1);
        EXPECT_EQ(received.back().command, c.command);
        Attrs expected = c.sent;
        // Accept-Language always comes last, after the operation's own attributes.
        expected.emplace_back("Accept-Language", AcceptLanguageOf(c.language));
        EXPECT_EQ(Decoded(received.back()), expected);
    }
}

TEST_F(OperationsTest, ReturnTheResultTextAndLeaveOutputsEmptyOnFailure) {
    // The first pass scripts a refusal, code 203; the second removes the client so the operation
    // fails as a lost connection does.
    for (bool reachable : {true, false}) {
        for (const auto& c : Operations()) {
            SCOPED_TRACE(std::string(c.name) + (reachable ? ", refused" : ", unreachable"));
            ClientState.language = c.language;
            // A refusal that still carries every output attribute.
            platform_.Script({.body = Answer(c, 203)});
            // With no client, the exchange fails and the text is that of kTransportFailure.
            UsePlatformClient(reachable ? client_.get() : nullptr);
            const std::string text = ResultText(reachable ? 203 : kTransportFailure);

            // Outputs on failure are expected to be empty strings. Truth-value operations give
            // "no", and GetBusinessNote leaves its note untouched at kStale.
            Outcome expected(c.onSuccess.size());
            expected[0] = text;
            if (c.onSuccess[0] == "yes") expected[0] = "no";
            if (std::string(c.name) == "GetBusinessNote") expected[1] = kStale;
            EXPECT_EQ(c.run(), expected);
        }
    }
}

TEST_F(OperationsTest, TakeTheBalanceLabelsFromTheLanguageFile) {
    // Loaded from the source tree. The balance labels are read from keys msg10, msg11 and msg12 of
    // section myacc, while the "成功" prefix stays as it is.
    ClientState.langFile = IniFile(std::string(TALVORO_SOURCE_DIR) + "/lang/English/English.ini");
    ClientState.language = "English";
    platform_.Script(
        {.body = test::ResponseBody(5, 38, {{"User-Balance", "12.50"}, {"Gift-Balance", "3.00"}})});
    const IniFile& texts = ClientState.langFile;
    EXPECT_EQ(CmdQueryBalance("8001", "pw"), "成功" + texts.ReadString("myacc", "msg10") + ":12.50 " +
                                                 texts.ReadString("myacc", "msg11") + ":3.00\n\n" +
                                                 texts.ReadString("myacc", "msg12"));
}

TEST_F(OperationsTest, HasBusinessSearchesTheListAsPlainText) {
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"1,2,4,", "2", true},
        {"1,2,4,", "3", false},
        {"11,", "1", true},  // a plain substring search, as the platform's list is read
        {"", "1", false},
    };
    for (const auto& [list, service, held] : cases) {
        // The search is a plain substring search, so "11," holds service "1", and an empty list
        // holds nothing.
        platform_.Script({.body = test::ResponseBody(33, 123, {{"User-Business-List", list}})});
        EXPECT_EQ(HasBusiness("8001", "pw", service), held) << list << " " << service;
    }
}

TEST_F(OperationsTest, GetBusinessNoteGivesNothingForTextThatIsNotUtf8) {
    // "成功" in code page 936: not UTF-8.
    platform_.Script(
        {.body = test::ResponseBody(54, 212, {{"Business-Note", "\xB3\xC9\xB9\xA6"}})});
    std::string note = kStale;
    // The platform did answer with the success code, so the result is true, yet the note is
    // emptied rather than left stale.
    EXPECT_TRUE(GetBusinessNote("5", note));
    EXPECT_EQ(note, "");
}

TEST_F(OperationsTest, LoginAnsweredWithTheBindingCodeStartsWith223) {
    platform_.Script({.body = test::ResponseBody(57, 223, {{"User-Name", "8001"}})});
    std::string account, sip, type, mobile;
    const std::string message = CmdLogin("8001", "pw", account, sip, type, mobile);
    // For this code the message begins with the digits of the code itself. account stays empty
    // although the answer carries User-Name.
    EXPECT_EQ(message.substr(0, 3), "223");
    EXPECT_EQ(account, "");
}

}  // namespace
}  // namespace talvoro
