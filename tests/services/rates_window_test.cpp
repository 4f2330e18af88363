// The rates window loads the web engine only when it opens, and shows the operator's page.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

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

}  // namespace
}  // namespace talvoro
