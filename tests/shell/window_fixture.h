#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "platform/autostart.h"
#include "platform/settings_file.h"
#include "shell/language.h"
#include "shell/message_box.h"

namespace talvoro::test {

// Each window test starts from an empty settings store, no start-with-the-desktop entry,
// the Simplified Chinese texts and a message recorder in place of real message boxes.
class WindowTest : public testing::Test {
  protected:
    WindowTest() {
        std::error_code ec;
        std::filesystem::remove(SettingsFile::DefaultPath(), ec);
        std::filesystem::remove(AutostartFile(), ec);
        OpenLanguageFile("简体中文");
    }

    MessageBoxRecorder messages;
};

// Shows `dialog` modally, runs `act` once its loop runs, and returns its result. A dialog
// still open after a few seconds is rejected, so a wrong path fails instead of hanging.
inline int RunModal(QDialog& dialog, const std::function<void()>& act) {
    QTimer::singleShot(0, &dialog, act);
    QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(-1); });
    return dialog.exec();
}

// Clicks a check box or radio button on its indicator, as a user would.
inline void ClickBox(QAbstractButton* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

}  // namespace talvoro::test
