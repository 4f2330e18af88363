// The platform's behaviour over several requests, on a fresh seeded database each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "platform_service.h"
#include "platform_store.h"
#include "sqlite_db.h"
#include "support/temp_dir.h"

namespace talvoro::platformd {
namespace {

// Three seeded accounts: the demo account has mobile 13800138000, 80000002 has no mobile and so
// gets 223 at sign-in, and 80000003 holds only 0.05.
const NamedValues kDemo = {{"User-Name", "80000001"}, {"User-Password", "123456"}};
const NamedValues kUnbound = {{"User-Name", "80000002"}, {"User-Password", "123456"}};
const NamedValues kPoor = {{"User-Name", "80000003"}, {"User-Password", "654321"}};

NamedValues With(NamedValues base, const NamedValues& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// Returns the first value with that name; "<absent>" keeps a missing attribute apart from a
// present empty one such as Trans_Phone "".
std::string ValueOf(const PlatformAnswer& answer, std::string_view name) {
    for (const auto& [key, value] : answer.attributes) {
        if (key == name) return value;
    }
    return "<absent>";
}

class PlatformServiceTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, dir_ then db_ then service_, so the folder exists
    // before the database opens and the service gets an open database; the hotline number given
    // here reappears in a service note.
    PlatformServiceTest() : db_((dir_.path() / "platform.db").string()) {
        PrepareDatabase(db_, "400-800-2012");
    }

    PlatformAnswer Run(std::uint8_t command, const NamedValues& attributes) {
        // Calls the service directly, without HTTP or the wire codec.
        return service_.Handle(PlatformRequest{command, attributes});
    }

    // "balance/gift" of an account, as the balance query answers them.
    std::string Balance(const NamedValues& credentials) {
        const auto answer = Run(5, credentials);
        // Code 38 is the balance query's success reply.
        EXPECT_EQ(answer.code, 38);
        return ValueOf(answer, "User-Balance") + "/" + ValueOf(answer, "Gift-Balance");
    }

    std::string Services(const NamedValues& credentials) {
        // Command 33 lists services as codes, each followed by a comma.
        return ValueOf(Run(33, credentials), "User-Business-List");
    }

    test::TempDir dir_;
    Database db_;
    // The SIP server and the payment page URL are handed back in sign-in and order replies.
    PlatformService service_{db_, {"sip.test:5060", "http://pay.test/pay"}};
};

TEST_F(PlatformServiceTest, SignInAnswersTheAccountByNumberOrMobile) {
    for (const char* name : {"80000001", "13800138000"}) {
        const auto answer = Run(57, {{"User-Name", name}, {"User-Password", "123456"}});
        ASSERT_EQ(answer.code, 220) << name;
        // Signing in by mobile still answers with the account number.
        EXPECT_EQ(answer.attributes, (NamedValues{{"User-Name", "80000001"},
                                                  {"ip_voice_server", "sip.test:5060"},
                                                  {"user-type", "3"},
                                                  {"Mobile", "13800138000"},
                                                  {"Trans_Phone", ""}}));
    }
    // A wrong password and a missing password both give 221.
    EXPECT_EQ(Run(57, {{"User-Name", "80000001"}, {"User-Password", "12345"}}).code, 221);
    EXPECT_EQ(Run(57, {{"User-Name", "80000001"}}).code, 221);
    EXPECT_EQ(Run(57, kUnbound).code, 223);
}

TEST_F(PlatformServiceTest, PrepaidCardRechargesOnlyOnce) {
    const NamedValues card = {{"Card-No", "1000000001"}, {"Card-pwd", "111111"}};
    // The first recharge of 100.00 gives 34 and raises the balance from 50.00 to 150.00.
    EXPECT_EQ(Run(2, With(card, {{"User-Name", "80000001"}})).code, 34);
    EXPECT_EQ(Balance(kDemo), "150.00/10.00");
    // A used card gives 35 for any account, as does a wrong card password, and none of them
    // changes the balance.
    EXPECT_EQ(Run(2, With(card, {{"User-Name", "80000001"}})).code, 35);
    EXPECT_EQ(Run(2, With(card, {{"User-Name", "80000003"}})).code, 35);
    EXPECT_EQ(
        Run(2, {{"Card-No", "1000000002"}, {"Card-pwd", "11111"}, {"User-Name", "80000001"}}).code,
        35);
    EXPECT_EQ(Balance(kDemo), "150.00/10.00");
}

TEST_F(PlatformServiceTest, BindingTheMobileLetsAnUnboundAccountSignIn) {
    // The account number goes in Card-No and its password in Card-pwd to bind a mobile to an
    // existing account.
    const NamedValues binding = {{"Mobile", "13700137000"},
                                 {"Card-No", "80000002"},
                                 {"Card-pwd", "123456"},
                                 {"Ter_type", "pc"}};
    const auto answer = Run(1, binding);
    ASSERT_EQ(answer.code, 1);
    EXPECT_EQ(answer.attributes,
              (NamedValues{{"ip_voice_server", "sip.test:5060"}, {"user-type", "2"}}));
    EXPECT_EQ(ValueOf(Run(57, kUnbound), "Mobile"), "13700137000");
    // The demo account's mobile cannot be bound a second time.
    EXPECT_EQ(Run(7, With(kUnbound, {{"New-Mobile", "13800138000"}})).code, 147);
}

TEST_F(PlatformServiceTest, AnUnusedCardOpensAnAccountOnItsMobile) {
    const NamedValues card = {{"Card-No", "2000000001"}, {"Card-pwd", "222222"}};
    // The new account is named after the card number, uses the card password, and starts with
    // 50.00 and no gift.
    ASSERT_EQ(Run(1, With(card, {{"Mobile", "13700137000"}, {"Ter_type", "pc"}})).code, 1);
    const auto login = Run(57, {{"User-Name", "13700137000"}, {"User-Password", "222222"}});
    ASSERT_EQ(login.code, 220);
    EXPECT_EQ(ValueOf(login, "User-Name"), "2000000001");
    EXPECT_EQ(Balance({{"User-Name", "2000000001"}, {"User-Password", "222222"}}), "50.00/0.00");
    // Once it has opened an account, the card cannot be used again for recharge.
    EXPECT_EQ(Run(2, With(card, {{"User-Name", "80000001"}})).code, 35);
}

TEST_F(PlatformServiceTest, RegistrationOpensAnAccountWithAGeneratedPassword) {
    const NamedValues registration = {{"Mobile", "13600136000"},
                                      {"Software_version", "2.0.0"},
                                      {"Agent-Name", "xgl6134"},
                                      {"User-Per", "1"},
                                      {"User-Inter", "86"},
                                      {"Ter_type", "pc"},
                                      {"Recommendation-Name", "80000001"}};
    const auto answer = Run(22, registration);
    ASSERT_EQ(answer.code, 8);
    // The three seeded accounts make 80000004 the next account number.
    EXPECT_EQ(ValueOf(answer, "User-Name"), "80000004");
    const std::string password = ValueOf(answer, "User-Password");
    EXPECT_EQ(password.size(), 6u);
    EXPECT_TRUE(std::all_of(password.begin(), password.end(),
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }));
    EXPECT_EQ(ValueOf(answer, "User-Balance"), "3.00");

    const NamedValues account = {{"User-Name", "13600136000"},
                                 {"User-Password", ValueOf(answer, "User-Password")}};
    EXPECT_EQ(Run(57, account).code, 220);
    EXPECT_EQ(ValueOf(Run(29, kDemo), "User-Integral"), "1250");  // the recommender's reward
    // The same mobile cannot register twice: 148.
    EXPECT_EQ(Run(22, registration).code, 148);
}

TEST_F(PlatformServiceTest, ChangedPasswordReplacesTheOldOne) {
    // Mismatched new passwords give 45, a three-character password gives 44, and only a matching
    // long enough one gives 41.
    EXPECT_EQ(Run(6, With(kDemo, {{"User-New-Password", "abcdef"},
                                  {"User-New-Password-Confirm", "abcdeg"}}))
                  .code,
              45);
    EXPECT_EQ(
        Run(6, With(kDemo, {{"User-New-Password", "abc"}, {"User-New-Password-Confirm", "abc"}}))
            .code,
        44);
    ASSERT_EQ(Run(6, With(kDemo, {{"User-New-Password", "abcdef"},
                                  {"User-New-Password-Confirm", "abcdef"}}))
                  .code,
              41);
    EXPECT_EQ(Run(57, kDemo).code, 221);
    EXPECT_EQ(Run(57, {{"User-Name", "80000001"}, {"User-Password", "abcdef"}}).code, 220);
}

TEST_F(PlatformServiceTest, PaidOrdersSpendGiftFirstAndNeedTheMoney) {
    const NamedValues sms = {{"Callees", "13500135000,13500135001"}, {"Msg", " 你好 "}};
    EXPECT_EQ(Run(24, With(kDemo, sms)).code, 93);
    // Two recipients at 0.12 each: 0.24 comes from the gift credit, 10.00 to 9.76, and the balance
    // stays 50.00.
    EXPECT_EQ(Balance(kDemo), "50.00/9.76");
    EXPECT_EQ(Run(24, With(kPoor, sms)).code, 95);
    EXPECT_EQ(Run(3, With(kPoor, {{"Callee", "13500135000"}})).code, 26);
    EXPECT_EQ(Run(4, With(kPoor, {{"Callees", "13500135000,13500135001"}})).code, 32);
    // The refused message, call and group call leave the poor account's 0.05 untouched.
    EXPECT_EQ(Balance(kPoor), "0.05/0.00");
    EXPECT_EQ(Run(4, With(kDemo, {{"Callees", "1,2"}})).code, 31);
    // Recipient lists with short numbers or empty entries give 31 or 28 instead of 93.
    EXPECT_EQ(Run(4, With(kDemo, {{"Callees", "10086,10010,,"}})).code, 28);
}

TEST_F(PlatformServiceTest, PointsBuyGiftCredit) {
    const auto answer = Run(29, kDemo);
    ASSERT_EQ(answer.code, 109);
    EXPECT_EQ(ValueOf(answer, "Exchange-Charges-Rule"),
              "1,100积分兑换1元话费;2,450积分兑换5元话费;3,800积分兑换10元话费;");
    // Option 3 costs 800 points, leaving 400, and adds 10.00 of gift credit.
    EXPECT_EQ(ValueOf(Run(30, With(kDemo, {{"User-Integral", "3"}})), "User-Integral"), "400");
    EXPECT_EQ(Balance(kDemo), "50.00/20.00");
    // With 400 points option 3 gives 114, and the unknown option 9 gives 113.
    EXPECT_EQ(Run(30, With(kDemo, {{"User-Integral", "3"}})).code, 114);
    EXPECT_EQ(Run(30, With(kDemo, {{"User-Integral", "9"}})).code, 113);
}

TEST_F(PlatformServiceTest, ServicesAreHeldOnceAndCallerDisplayExcludesPackages) {
    auto apply = [&](const char* code, const NamedValues& more = {}) {
        return Run(31,
                   With(kDemo, With({{"User-Business", code}, {"User-Business-Act", "1"}}, more)))
            .code;
    };
    EXPECT_EQ(apply("1"), 115);
    // Service 1 costs 5.00, taken from the gift credit: 10.00 to 5.00.
    EXPECT_EQ(Balance(kDemo), "50.00/5.00");
    // A service already held, and service 7 here, both give 210.
    EXPECT_EQ(apply("1"), 210);
    EXPECT_EQ(apply("7", {{"Month-Type", "M30"}}), 210);
    // Service 4 gives 219 without a Trans_Phone and is granted once one is given; that number then
    // comes back at sign-in.
    EXPECT_EQ(apply("4"), 219);
    EXPECT_EQ(apply("4", {{"Trans_Phone", "13500135000"}}), 115);
    EXPECT_EQ(ValueOf(Run(57, kDemo), "Trans_Phone"), "13500135000");
    EXPECT_EQ(Services(kDemo), "1,4,");
    // Cancelling with act 0 gives 117, removes 4 from the list and clears Trans_Phone.
    EXPECT_EQ(Run(31, With(kDemo, {{"User-Business", "4"}, {"User-Business-Act", "0"}})).code, 117);
    EXPECT_EQ(Services(kDemo), "1,");
    EXPECT_EQ(ValueOf(Run(57, kDemo), "Trans_Phone"), "");
    // The poor account is refused service 5 with 222.
    EXPECT_EQ(Run(31, With(kPoor, {{"User-Business", "5"}, {"User-Business-Act", "1"}})).code, 222);
}

TEST_F(PlatformServiceTest, AtMostThreeFamilyNumbers) {
    for (const char* phone : {"13500135000", "13500135001", "13500135002"}) {
        EXPECT_EQ(Run(43, With(kDemo, {{"Family_Phone", phone}})).code, 165);
    }
    // A number already on the list gives 167, and a fourth distinct one gives 211.
    EXPECT_EQ(Run(43, With(kDemo, {{"Family_Phone", "13500135001"}})).code, 167);
    EXPECT_EQ(Run(43, With(kDemo, {{"Family_Phone", "13500135003"}})).code, 211);
    EXPECT_EQ(ValueOf(Run(44, kDemo), "Family_Phones"), "13500135000,13500135001,13500135002,");
}

TEST_F(PlatformServiceTest, GroupsAreCreatedJoinedAndQueried) {
    // Without a group all three fields come back empty.
    EXPECT_EQ(Run(48, kDemo).attributes,
              (NamedValues{{"Group_Number", ""}, {"Group_Pwd", ""}, {"Group_Phones", ""}}));
    const auto created = Run(45, kDemo);
    ASSERT_EQ(created.code, 170);
    const std::string number = ValueOf(created, "Group_Number");
    const std::string password = ValueOf(created, "Group_Pwd");
    EXPECT_EQ(number, "600002");
    EXPECT_EQ(Run(45, kDemo).code, 172);

    // A wrong group password gives 214, an unknown group 176, and the right pair 174.
    EXPECT_EQ(Run(47, With(kUnbound, {{"Group_Number", number}, {"Group_Pwd", "x"}})).code, 214);
    EXPECT_EQ(Run(47, With(kUnbound, {{"Group_Number", "699999"}, {"Group_Pwd", "x"}})).code, 176);
    EXPECT_EQ(Run(47, With(kUnbound, {{"Group_Number", number}, {"Group_Pwd", password}})).code,
              174);
    EXPECT_EQ(Run(48, kUnbound).attributes,
              (NamedValues{{"Group_Number", number},
                           {"Group_Pwd", password},
                           {"Group_Phones", "13800138000,80000002,"}}));
    // Joining a group gives the unbound account service 3.
    EXPECT_EQ(Services(kUnbound), "3,");

    // 13900139000 belongs to the seeded group already; 13000000000 is nobody's.
    EXPECT_EQ(Run(46, With(kDemo, {{"Group_Phone", "13900139000"}})).code, 209);
    EXPECT_EQ(Run(46, With(kDemo, {{"Group_Phone", "13000000000"}})).code, 215);
}

TEST_F(PlatformServiceTest, OnlinePaymentIsCreditedOnceWhenPaid) {
    const auto order = Run(26, {{"Card-No", ""},
                                {"Card-pwd", ""},
                                {"User-Name", "80000001"},
                                {"Pay-Money", "20"},
                                {"Pay-Channel", "ALIPAY"}});
    ASSERT_EQ(order.code, 88);
    EXPECT_EQ(ValueOf(order, "Replay-Message"), "http://pay.test/pay");
    const long long id = std::stoll(ValueOf(order, "orderid"));
    // The order alone credits nothing; the balance changes only once it is paid.
    EXPECT_EQ(Balance(kDemo), "50.00/10.00");
    EXPECT_TRUE(service_.PayOrder(id));
    // PayOrder is true only the first time, so 20.00 is credited once: 70.00.
    EXPECT_FALSE(service_.PayOrder(id));
    EXPECT_EQ(Balance(kDemo), "70.00/10.00");

    // With card fields filled in, the order is credited at once: 70.00 + 30.50 = 100.50.
    EXPECT_EQ(Run(26, {{"Card-No", "123"},
                       {"Card-pwd", "456"},
                       {"User-Name", "80000001"},
                       {"Pay-Money", "30.5"},
                       {"Pay-Channel", "SZX"}})
                  .code,
              88);
    EXPECT_EQ(Balance(kDemo), "100.50/10.00");
    // A negative amount gives 90.
    EXPECT_EQ(
        Run(26, {{"User-Name", "80000001"}, {"Pay-Money", "-3"}, {"Pay-Channel", "BANK"}}).code,
        90);
}

TEST_F(PlatformServiceTest, DescriptionsFollowTheRequestLanguage) {
    const NamedValues english = With(kDemo, {{"User-Business", "7"}, {"Accept-Language", "en-us"}});
    EXPECT_EQ(ValueOf(Run(54, english), "Month-Type-List"),
              "M30,300 minutes a month for 30 yuan;M50,600 minutes a month for 50 yuan;"
              "M100,1500 minutes a month for 100 yuan;");
    // zh-tw gets traditional characters, and an unsupported language such as fr falls back to
    // simplified.
    EXPECT_EQ(ValueOf(Run(40, {{"Ad_code", "7"}, {"Accept-Language", "zh-tw"}}), "Ad-Title"),
              "新用戶禮包");
    EXPECT_EQ(ValueOf(Run(40, {{"Ad_code", "7"}, {"Accept-Language", "fr"}}), "Ad-Title"),
              "新用户礼包");
    // The note for service 6 carries the hotline passed to PrepareDatabase.
    EXPECT_NE(ValueOf(Run(54, With(kDemo, {{"User-Business", "6"}})), "Business-Note")
                  .find("400-800-2012"),
              std::string::npos);
}

TEST_F(PlatformServiceTest, UnknownCommandIsAnInvalidPacket) {
    EXPECT_EQ(Run(99, kDemo).code, kInvalidPacket);
}

}  // namespace
}  // namespace talvoro::platformd
