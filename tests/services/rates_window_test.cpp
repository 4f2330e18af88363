// The rates window loads the web engine only when it opens, and shows the operator's page.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>

#include "services/rates_window.h"
#include "shell/language.h"
#include "support/modal_watcher.h"
#include "support/platform_process.h"
#include "support/temp_dir.h"

// Under the sanitizers: Debian's web engine frees one of its own objects through a base of
// another size when a page closes, and leaves allocations of its own and of the font library
// behind. Those reports are about the engine's code, not the project's, and are left out for
// this test program only.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}

namespace talvoro {
namespace {

bool WebEngineLoaded() {
    QFile maps("/proc/self/maps");
    maps.open(QIODevice::ReadOnly);
    return maps.readAll().contains("libQt6WebEngineCore");
}

TEST(RatesWindow, LoadsTheWebEngineOnlyWhenItOpens) {
    test::TempDir dir;
    test::PlatformProcess platform(dir.path() / "platform.db");
    ASSERT_TRUE(platform.listening());
    OpenLanguageFile("简体中文");
    EXPECT_FALSE(WebEngineLoaded());

    Tf_Single window(QString::fromStdString(platform.url()) + "/rate.htm");
    window.refreshLanguage();
    EXPECT_TRUE(WebEngineLoaded());
    EXPECT_EQ(window.WebBrowser1->objectName(), "WebBrowser1");
    EXPECT_EQ(window.RzLabel1->text(), LangText("main", "msg68"));
    EXPECT_EQ(window.windowTitle(), LangText("huadan", "cation"));
    window.show();
    EXPECT_TRUE(test::WaitFor(
        [&] { return window.WebBrowser1->property("title").toString() == "Talvoro 资费 / Rates"; },
        30000))
        << window.WebBrowser1->property("title").toString().toStdString();

    // Escape typed into the page closes the window like any other.
    QWidget* page =
        window.WebBrowser1->focusProxy() ? window.WebBrowser1->focusProxy() : window.WebBrowser1;
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_TRUE(test::WaitFor([&] { return !window.isVisible(); }, 3000));
}

// Over HTTPS the page is shown when the operator's authority vouches for the server, and not
// at all when the certificate comes from an authority nobody named.
TEST(RatesWindow, ShowsAnHttpsPageOnlyWithTheOperatorsAuthority) {
    test::TempDir dir;
    test::PlatformProcess platform(dir.path() / "platform.db", {"--tls-self-signed"});
    test::PlatformProcess stranger(dir.path() / "stranger" / "platform.db", {"--tls-self-signed"});
    ASSERT_TRUE(platform.listening() && stranger.listening());
    OpenLanguageFile("简体中文");
    struct Case {
        const char* name;
        std::string caFile;
        bool shown;
    };
    // Trust only grows within a process: the refused case runs first.
    const Case cases[] = {{"another authority", stranger.caFile(), false},
                          {"the operator's authority", platform.caFile(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("TALVORO_PLATFORM_CA_FILE", c.caFile.c_str(), 1);
        Tf_Single window(QString::fromStdString(platform.url()) + "/rate.htm");
        QSignalSpy loaded(window.WebBrowser1, SIGNAL(loadFinished(bool)));
        window.show();
        ASSERT_TRUE(loaded.wait(30000));
        EXPECT_EQ(loaded.first().first().toBool(), c.shown);
        EXPECT_EQ(window.WebBrowser1->property("title").toString() == "Talvoro 资费 / Rates",
                  c.shown);
    }
    unsetenv("TALVORO_PLATFORM_CA_FILE");
}

}  // namespace
}  // namespace talvoro
