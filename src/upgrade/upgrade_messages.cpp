/*
 * Picks the wizard's language and looks up its message formats. A language comes from the system
 * locale through kLocaleLangIds and a Windows primary and sublanguage pair, which
 * WizardLanguageFromLangId turns into a TWizardLanguage; ResolveWizardLanguage does this only for
 * wlAuto. UpgradeMessageFormat then indexes one of three tables that share one message order,
 * falling back to English for every language without a table of its own. Formats carry printf
 * placeholders, so the strings at one index keep the same placeholders in the same order across
 * the tables.
 */
#include "upgrade/upgrade_messages.h"

#include <array>

namespace talvoro {
namespace {

using MessageTable = std::array<const char*, kUpgradeMessageCount>;

// Index n here and in the other two tables is the same message; the array length
// kUpgradeMessageCount makes an extra entry a compile error.
constexpr MessageTable kEnglish = {
    "Application update wizard",
    "Downloading files...",
    "Upgrade completed!",
    "Current file",
    "All files",
    "Downloading file from",
    "File size: %.1f Kb",
    "Transfer rate: %.1f Kb/s",
    "Estimated time left: %d:%.2d:%.2d",
    "Downloading %d of %d",
    "The update of %s has been successfully completed.\r\rPress the OK button to restart "
    "program.",
    "Enter password",
    "User Name",
    "Password",
    "&Yes",
    "&No",
    "&OK",
    "&Cancel",
    "&Next >",
    "&Later",
    "Warning",
    "Error",
    "Preparing. . .",
    "A newer version of %s was released.\n%s\nDo you want to update your version with the "
    "latest one?",
    "Newer version not found. You actually are\rusing most recent version of this program.",
    "File which contains upgrade information was not found on developer's site.",
    "Host %s unreachable.\r\rPlease check your Internet connection and\rtry to upgrade this "
    "software again later.",
    "The update is not completed.\rWould you like to abort upgrading?",
    "File %s not found or inaccessible.\r\rTry to skip this file and continue upgrade?",
    "Access to remote file \"%s\" is password protected.\n\nPlease enter your username and "
    "password (received after registration) to continue software upgrade.",
    "Connection with remote server lost.\r\rPlease restore connection and try to\rupgrade this "
    "software again later.",
    "File %s did not arrive intact and was not installed.\r\rPlease try to upgrade this "
    "software again later.",
    "A newer version of %s was released.\n%s\nPlease update it with your system's package "
    "manager.",
    "The update could not be verified and was not installed.\r\rIt may have been altered on its "
    "way. Please try to upgrade this software again later.",
    "A newer version of %s was released.\n%s\nThis copy cannot install it by itself; its "
    "download page opens in your browser.",
    "The update of %s has been installed.",
    "The update of %s could not be installed; the program was left as it was.\r\rPlease try to "
    "upgrade this software again later.",
    "File %s is missing on the update server, so the update was not installed.\r\rPlease try "
    "to upgrade this software again later.",
    "The update could not be checked: this computer lacks the cryptography library "
    "(libcrypto). Nothing was installed.",
    "File %s could not be written in the program's folder, so the update was not "
    "installed.\r\rPlease check that the folder is writable and try to upgrade this software "
    "again later.",
    "The upgrade helper %s could not be started, so the update was not installed.\r\rPlease "
    "try to upgrade this software again later.",
};

// Chosen only for wlChineseTraditional; each entry keeps the % placeholders of the English entry
// at the same index.
constexpr MessageTable kChineseTraditional = {
    "軟體升級精靈",
    "檔案下載中...",
    "升級完成!",
    "目前的檔案",
    "全部的檔案",
    "檔案下載從",
    "檔案大小: %.1f Kb",
    "傳輸速率: %.1f Kb/s",
    "預估剩餘的時間: %d:%.2d:%.2d",
    "目前正在下載 %d of %d",
    "%s 已經升級完成,\r\r請按[確定]鍵重新啟動程式.",
    "請輸入密碼",
    "帳號",
    "密碼",
    "(&Y)好",
    "(&N)不要",
    "(&O)確定",
    "(&C)取消",
    "(&N)下一個 >",
    "(&L)稍等一下",
    "警告",
    "錯誤",
    "準備中. . .",
    "%s 已經有新的版本推出.\n%s\n您要升級到新的版本嗎 ?",
    "沒有發現新的版本.您目前已經是最新的版本.",
    "在伺服器中無法找到升級的相關資訊.",
    "無法與伺服器 %s 連線.\r\r請檢查您的 Internet 設定之後再進行升級作業.",
    "升級作業尚未完成.\r您確定要放棄作業嗎 ?",
    "檔案 %s 找不到或者發生錯誤.\r\r您要忽略這個檔案並且繼續升級作業嗎 ?",
    "遠端的檔案 \"%s\" 是被密碼保護著.\n\n請輸入您的帳號及密碼 (註冊用戶) 來繼續進行升級作業.",
    "與遠端伺服器的連線中斷.\r\r請重新連線後再進行升級作業.",
    "檔案 %s 下載後不完整或已被更改, 沒有安裝.\r\r請稍後再進行升級作業.",
    "%s 已經有新的版本推出.\n%s\n請使用系統的套件管理程式進行升級.",
    "無法驗證此更新, 沒有安裝.\r\r它可能在傳輸中被更改. 請稍後再進行升級作業.",
    "%s 已經有新的版本推出.\n%s\n此版本無法自行安裝更新, 將在瀏覽器中開啟下載網頁.",
    "%s 已經升級完成.",
    "%s 的升級無法安裝, 程式維持原來的版本.\r\r請稍後再進行升級作業.",
    "更新伺服器上找不到檔案 %s, 沒有安裝.\r\r請稍後再進行升級作業.",
    "此電腦缺少加密函式庫 (libcrypto), 無法檢查此更新, 沒有安裝.",
    "無法在程式資料夾中寫入檔案 %s, 沒有安裝.\r\r請確認資料夾可以寫入後再進行升級作業.",
    "無法啟動升級程式 %s, 沒有安裝.\r\r請稍後再進行升級作業.",
};

// Chosen only for wlChineseSimplified, with the same placeholder rule as the other tables.
constexpr MessageTable kChineseSimplified = {
    "软件升级精灵",
    "文档下载中",
    "升级完成！",
    "当前的文档",
    "全部的文档",
    "文档下载源",
    "文档大小:%.1f Kb",
    "传输速率:%.1f Kb/s",
    "估计剩余时间: %d:%.2d:%.2d",
    "当前正在下载:%d of %d",
    "%s 已经升级完成，\r\r请按[确定]键重新启动程序",
    "请输入密码",
    "帐号",
    "密码",
    "开始升级",
    "[&N]否",
    "[&O]确定",
    "[&C]取消",
    "[&N]下一个>",
    "以后再说",
    "警告",
    "错误",
    "准备中",
    "%s已经有新版本推出，\n%s\n您要升级到新版本吗？",
    "没有发现新的版本，您目前已经是最新版本。",
    "在服务器中无法找到升级的相关信息。",
    "无法与服务器%s连接。\r\r请检查您的internet设定之后再进行升级操作。",
    "升级操作尚未完成，\r您确定要放弃升级吗？",
    "文档%s找不到或者发生错误，\r\r您要忽略这个文档并且继续升级操作吗？",
    "远端的文档\"%s\"被密码保护，\n\n请输入您的帐号及密码[注册用户]来继续进行升级操作。",
    "与远端服务器的连接中断，\r\r请重新连接后再进行升级操作。",
    "文档%s下载后不完整或已被更改，没有安装。\r\r请稍后再进行升级操作。",
    "%s已经有新版本推出，\n%s\n请使用系统的软件包管理器进行升级。",
    "无法验证此更新，没有安装。\r\r它可能在传输中被更改，请稍后再进行升级操作。",
    "%s已经有新版本推出，\n%s\n此版本无法自行安装更新，将在浏览器中打开下载网页。",
    "%s 已经升级完成。",
    "%s 的升级无法安装，程序保持原来的版本。\r\r请稍后再进行升级操作。",
    "更新服务器上找不到文档%s，没有安装。\r\r请稍后再进行升级操作。",
    "此电脑缺少加密函数库(libcrypto)，无法检查此更新，没有安装。",
    "无法在程序文件夹中写入文档%s，没有安装。\r\r请确认文件夹可以写入后再进行升级操作。",
    "无法启动升级程序%s，没有安装。\r\r请稍后再进行升级操作。",
};

// Windows primary language identifiers of languages 1-25, in order.
constexpr std::array<int, 25> kPrimaryLanguages = {
    9, 25, 7, 12, 10, 22, 22, 16, 19, 6, 29, 11, 37, 34, 5, 14, 24, 3, 45, 54, 4, 4, 33, 62, 15};

// Pairs a Qt language with its Windows primary identifier, so the locale path ends in the same
// WizardLanguageFromLangId as the identifier path.
struct LocaleLangId {
    QLocale::Language language;
    int primary;
};

// The Windows primary identifier of each QLocale language the table knows.
constexpr LocaleLangId kLocaleLangIds[] = {
    {QLocale::English, 9},    {QLocale::Russian, 25},   {QLocale::German, 7},
    {QLocale::French, 12},    {QLocale::Spanish, 10},   {QLocale::Portuguese, 22},
    {QLocale::Italian, 16},   {QLocale::Dutch, 19},     {QLocale::Danish, 6},
    {QLocale::Swedish, 29},   {QLocale::Finnish, 11},   {QLocale::Estonian, 37},
    {QLocale::Ukrainian, 34}, {QLocale::Czech, 5},      {QLocale::Hungarian, 14},
    {QLocale::Romanian, 24},  {QLocale::Catalan, 3},    {QLocale::Basque, 45},
    {QLocale::Afrikaans, 54}, {QLocale::Chinese, 4},    {QLocale::Indonesian, 33},
    {QLocale::Malay, 62},     {QLocale::Icelandic, 15},
};

// Windows sublanguages of Chinese: 1 Taiwan, 2 PRC, 3 Hong Kong, 4 Singapore, 5 Macau.
int ChineseSublanguage(const QLocale& locale) {
    // The territory decides first; any other territory falls back on the script, traditional Han
    // giving Taiwan's 1 and everything else the PRC's 2.
    switch (locale.territory()) {
        case QLocale::China:
            return 2;
        case QLocale::Taiwan:
            return 1;
        case QLocale::HongKong:
            return 3;
        case QLocale::Singapore:
            return 4;
        case QLocale::Macau:
            return 5;
        default:
            return locale.script() == QLocale::TraditionalHanScript ? 1 : 2;
    }
}

}  // namespace

TWizardLanguage WizardLanguageFromLangId(int primary, int sub) {
    // Portuguese and Chinese are settled before the table because their primary identifiers, 22
    // and 4, each appear twice in kPrimaryLanguages, and the sublanguage picks between the two.
    // Example: (4, 3) for Hong Kong is not 2, so it gives wlChineseTraditional.
    if (primary == 22) return sub == 1 ? wlPortugueseBrazilian : wlPortuguese;
    if (primary == 4) return sub == 2 ? wlChineseSimplified : wlChineseTraditional;
    // Otherwise the first matching position i gives language i + 1, so identifier 9 at position 0
    // gives language 1; an identifier not in the table gives wlEnglish.
    for (size_t i = 0; i < kPrimaryLanguages.size(); ++i)
        if (kPrimaryLanguages[i] == primary) return static_cast<TWizardLanguage>(i + 1);
    return wlEnglish;
}

TWizardLanguage WizardLanguageFromLocale(const QLocale& locale) {
    for (const auto& entry : kLocaleLangIds) {
        if (entry.language != locale.language()) continue;
        // Example: Portuguese in Brazil gets sub 1 and so wlPortugueseBrazilian, while Portuguese
        // anywhere else gets 2 and so wlPortuguese.
        int sub = 1;  // the primary country of the language
        if (entry.language == QLocale::Chinese) sub = ChineseSublanguage(locale);
        if (entry.language == QLocale::Portuguese)
            sub = locale.territory() == QLocale::Brazil ? 1 : 2;
        return WizardLanguageFromLangId(entry.primary, sub);
    }
    // A language missing from kLocaleLangIds falls back to English.
    return wlEnglish;
}

TWizardLanguage ResolveWizardLanguage(TWizardLanguage language) {
    return language == wlAuto ? WizardLanguageFromLocale(QLocale::system()) : language;
}

const char* UpgradeMessageFormat(TWizardLanguage language, int n) {
    // An index outside the tables gives an empty format instead of reading past the array.
    if (n < 0 || n >= kUpgradeMessageCount) return "";
    // Every language other than the two Chinese ones gets the English text.
    switch (language) {
        case wlChineseTraditional:
            return kChineseTraditional[n];
        case wlChineseSimplified:
            return kChineseSimplified[n];
        default:
            return kEnglish[n];
    }
}

}  // namespace talvoro
