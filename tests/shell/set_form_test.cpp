// The settings dialog: the coupled boxes, filling from the settings, the day log file, and
// what OK and Cancel keep.
#include <QDir>
#include <QTest>
#include <functional>

#include "platform/folders.h"
#include "platform/operator.h"
#include "shell/set_form.h"
#include "shell/settings.h"
#include "support/temp_dir.h"
#include "window_fixture.h"

namespace talvoro {
namespace {

// Runs in a fresh current folder, where the day log file goes.
class SetForm : public test::WindowTest {
  protected:
    // The current folder is switched in the constructor body, where folder_ already exists because
    // it is declared before previous_; previous_ holds the folder to return to.
    SetForm() : previous_(QDir::currentPath()) {
        QDir::setCurrent(QString::fromStdString(folder_.path().string()));
    }
    // The destructor body runs before the members are destroyed, so the temporary folder has
    // stopped being the current one by the time folder_ goes.
    ~SetForm() override { QDir::setCurrent(previous_); }
    // The day log file lands in whatever folder is current, which for these tests is the temporary
    // one.
    std::filesystem::path DayLog() const {
        return folder_.path() / TSet_From::DayLogFileName().toStdString();
    }

    test::TempDir folder_;
    QString previous_;
};

// The coupling runs one way in each direction. Ticking AutoConnect ticks RememberPassword, and
// unticking RememberPassword unticks AutoConnect. Ticking RememberPassword again leaves
// AutoConnect off.
TEST_F(SetForm, AutoConnectAndRememberPasswordPullEachOther) {
    TSet_From form;
    test::ClickBox(form.AutoConnect);
    EXPECT_TRUE(form.RememberPassword->isChecked());
    test::ClickBox(form.RememberPassword);
    EXPECT_FALSE(form.AutoConnect->isChecked());
    EXPECT_FALSE(form.RememberPassword->isChecked());
    test::ClickBox(form.RememberPassword);
    EXPECT_FALSE(form.AutoConnect->isChecked());
}

// Only the exact text "1" turns a flag on. So "no" leaves autoupgrade at its default of on, and
// "yes" leaves Log at its default of off. In the second case, AutoConnect "1" overrides
// SavePassWord "0", just as clicking AutoConnect would tick RememberPassword.
TEST_F(SetForm, FillsFromTheSettingsAsClicksWould) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> stored;
        bool remember, autoConnect, autoupgrade, log, autorun;
    } cases[] = {
        {{}, false, false, true, false, false},
        {{{"AutoConnect", "1"}, {"SavePassWord", "0"}}, true, true, true, false, false},
        {{{"SavePassWord", "1"}, {"autoupgrade", "0"}, {"autorun", "1"}, {"Log", "1"}},
         true,
         false,
         false,
         true,
         true},
        {{{"autoupgrade", "no"}, {"Log", "yes"}}, false, false, true, false, false},
    };
    for (const auto& c : cases) {
        // Each case writes its settings over whatever the previous case cleared.
        for (const auto& [name, value] : c.stored)
            WriteSetting(name, value);
        TSet_From form;
        form.LoadSettings();
        EXPECT_EQ(form.RememberPassword->isChecked(), c.remember);
        EXPECT_EQ(form.AutoConnect->isChecked(), c.autoConnect);
        EXPECT_EQ(form.CheckBoxAutoupgrade->isChecked(), c.autoupgrade);
        EXPECT_EQ(form.LogFile->isChecked(), c.log);
        // Loading a ticked Log setting also opens the day log file, so the open state follows the
        // box.
        EXPECT_EQ(form.LogFileOpen(), c.log);
        EXPECT_EQ(form.CheckBox1->isChecked(), c.autorun);
        // Writing an empty value reads back as the default, so the next case starts clean.
        for (const auto& [name, value] : c.stored)
            WriteSetting(name, "");
    }
}

// With nothing stored, Domain falls back to FallbackSipServer and the input list has no selection.
// Port is shown masked.
TEST_F(SetForm, FillsTheServerBoxesAndDeviceLists) {
    TSet_From form;
    form.LoadSettings();
    EXPECT_EQ(form.Domain->text().toStdString(), FallbackSipServer());
    EXPECT_EQ(form.WaveInList->currentIndex(), -1);
    EXPECT_EQ(form.Port->echoMode(), QLineEdit::Password);

    WriteSetting("SipDomain", "sip.example.net");
    WriteSetting("SipPort", "5070");
    WriteSetting("wavin", "0");
    // LoadSettings can be called again on the same form, and it refills the boxes from the new
    // values. A stored wavin of 0 still leaves the input list unselected.
    form.LoadSettings();
    EXPECT_EQ(form.Domain->text(), "sip.example.net");
    EXPECT_EQ(form.Port->text(), "5070");
    EXPECT_EQ(form.WaveInList->currentIndex(), -1);
}

// Ticking the box truncates existing content to zero bytes. Unticking closes the file but keeps
// it. std::filesystem::file_size would throw on a missing file, so the second size check also
// shows the file still exists.
TEST_F(SetForm, LogBoxHoldsAnEmptiedDayFileOpen) {
    test::WriteFileBytes(DayLog(), "old lines\n");
    TSet_From form;
    form.LogFile->setChecked(true);
    EXPECT_TRUE(form.LogFileOpen());
    EXPECT_EQ(std::filesystem::file_size(DayLog()), 0u);
    EXPECT_EQ(TSet_From::DayLogFileName(), QDate::currentDate().toString("yyyyMMdd") + ".log");
    form.LogFile->setChecked(false);
    EXPECT_FALSE(form.LogFileOpen());
    EXPECT_EQ(std::filesystem::file_size(DayLog()), 0u);
    EXPECT_TRUE(messages.shown().empty());
}

// A folder in the way, or a link planted under the day's name: the file it points to is
// left as it was.
TEST_F(SetForm, LogFileThatCannotBeOpenedUnticksTheBoxAndSaysWhy) {
    // The link target sits inside the temporary folder, so nothing outside it is touched.
    const auto elsewhere = folder_.path() / "elsewhere";
    struct Case {
        const char* name;
        std::function<void()> plant;
    } cases[] = {{"folder", [&] { std::filesystem::create_directory(DayLog()); }},
                 {"link", [&] {
                      test::WriteFileBytes(elsewhere, "kept");
                      std::filesystem::create_symlink(elsewhere, DayLog());
                  }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all clears the previous case's directory or link; on a link it removes the link,
        // not its target.
        std::filesystem::remove_all(DayLog());
        c.plant();
        // The count is taken before the form exists, so each case must add exactly one message.
        const size_t shown = messages.shown().size();
        TSet_From form;
        form.LogFile->setChecked(true);
        EXPECT_FALSE(form.LogFile->isChecked());
        EXPECT_FALSE(form.LogFileOpen());
        ASSERT_EQ(messages.shown().size(), shown + 1);
        EXPECT_EQ(messages.shown().back().title, "Talvoro");
        EXPECT_FALSE(messages.shown().back().text.isEmpty());
    }
    // Ticking the box through the link did not truncate the target, which still holds "kept".
    EXPECT_EQ(test::ReadFileBytes(elsewhere), "kept");
}

// RzBmpButton25 is the OK button, and it closes the dialog with kModalOk.
TEST_F(SetForm, OkWritesEverySettingAndTheDesktopEntry) {
    TSet_From form;
    form.LoadSettings();
    form.AutoConnect->setChecked(true);
    form.CheckBox1->setChecked(true);
    form.CheckBoxAutoupgrade->setChecked(false);
    form.Domain->setText("10.0.0.1");
    form.Port->setText("5060");
    EXPECT_EQ(test::RunModal(form, [&] { QTest::mouseClick(form.RzBmpButton25, Qt::LeftButton); }),
              kModalOk);
    // Setting names match regardless of case, so "sipDomain" reads what the form writes. Setting
    // AutoConnect by code pulls RememberPassword along, so SavePassWord comes out "1". The lists
    // have no selection, so wavin and wavOut are stored as -1.
    for (auto [name, value] : {std::pair{"SavePassWord", "1"},
                               {"AutoConnect", "1"},
                               {"Log", "0"},
                               {"autoupgrade", "0"},
                               {"sipDomain", "10.0.0.1"},
                               {"SipPort", "5060"},
                               {"wavin", "-1"},
                               {"wavOut", "-1"},
                               {"autorun", "1"}})
        EXPECT_EQ(ReadSetting(name), value) << name;
    EXPECT_NE(test::ReadFileBytes(AutostartFile()).find(ProgramFile().string()), std::string::npos);
    // Turning autorun on brings up exactly one message, the set/msg1 text.
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.LastText(), LangText("set", "msg1"));

    // The same form is shown again. Unticking autorun writes "0" and removes the desktop entry.
    form.CheckBox1->setChecked(false);
    test::RunModal(form, [&] { QTest::mouseClick(form.RzBmpButton25, Qt::LeftButton); });
    EXPECT_EQ(ReadSetting("autorun"), "0");
    EXPECT_FALSE(AutostartEnabled());
}

// The ring box is ticked unless turned off; each device list starts with the default and
// keeps a stored device that is not there now, so saving does not lose it.
TEST_F(SetForm, SoundOptionsListTheDevicesAndAreStoredByName) {
    TSet_From form;
    form.LoadSettings();
    EXPECT_TRUE(form.CheckBoxRing->isChecked());
    WriteSetting("RingDevice", "PulseAudio: Headset");
    form.SetSoundDevices({"ALSA: default", "PulseAudio: Webcam"},
                         {"ALSA: default", "PulseAudio: Speakers"});
    // The count is three: the default entry at index 0 plus the two microphones passed in.
    EXPECT_EQ(form.MicrophoneList->count(), 3);
    EXPECT_EQ(form.MicrophoneList->currentIndex(), 0);
    EXPECT_EQ(form.MicrophoneList->currentText(), LangText("set", "default"));
    // The stored ringer is missing from the list, yet it is still shown, so saving keeps it.
    EXPECT_EQ(form.RingerList->currentText(), "PulseAudio: Headset");

    form.CheckBoxRing->setChecked(false);
    form.MicrophoneList->setCurrentText("PulseAudio: Webcam");
    form.SpeakerList->setCurrentText("PulseAudio: Speakers");
    test::RunModal(form, [&] { QTest::mouseClick(form.RzBmpButton25, Qt::LeftButton); });
    const SoundOptions stored = ReadSoundOptions();
    EXPECT_FALSE(stored.playRing);
    EXPECT_EQ(stored.microphone, "PulseAudio: Webcam");
    EXPECT_EQ(stored.speaker, "PulseAudio: Speakers");
    EXPECT_EQ(stored.ringer, "PulseAudio: Headset");

    // Index 0, the default entry, is stored as an empty name.
    form.SpeakerList->setCurrentIndex(0);
    test::RunModal(form, [&] { QTest::mouseClick(form.RzBmpButton25, Qt::LeftButton); });
    EXPECT_EQ(ReadSoundOptions().speaker, "");
}

TEST_F(SetForm, CancelWritesNothingAndKeepsTheBoxesForTheNextOpening) {
    TSet_From form;
    form.LoadSettings();
    form.AutoConnect->setChecked(true);
    // RzBmpButton2 is Cancel. It writes neither AutoConnect nor the SavePassWord it pulled along.
    EXPECT_EQ(test::RunModal(form, [&] { QTest::mouseClick(form.RzBmpButton2, Qt::LeftButton); }),
              kModalCancel);
    EXPECT_EQ(ReadSetting("AutoConnect"), "");
    EXPECT_EQ(ReadSetting("SavePassWord"), "");
    bool stillTicked = false;
    // The reopened form is not reloaded, so the cancelled ticks are still there. reject() then
    // closes it.
    test::RunModal(form, [&] {
        stillTicked = form.AutoConnect->isChecked() && form.RememberPassword->isChecked();
        form.reject();
    });
    EXPECT_TRUE(stillTicked);
}

TEST_F(SetForm, RelabelsFromTheSetSection) {
    OpenLanguageFile("English");
    TSet_From form;
    // The texts change only when refreshLanguage is called after the language file is opened.
    form.refreshLanguage();
    EXPECT_EQ(form.windowTitle(), "Settings");
    EXPECT_EQ(form.RzLabel1->text(), "Settings");
    EXPECT_EQ(form.AutoConnect->text(), "Sign in automatically at start");
    EXPECT_EQ(form.RzBmpButton2->text(), "Cancel");
}

}  // namespace
}  // namespace talvoro
