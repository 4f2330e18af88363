#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

#include "shell/form_template.h"

// The settings dialog. One instance lives for the whole run; its boxes keep their state
// between openings and are read by the account switch, so Cancel keeps what was ticked.
namespace talvoro {

// The sound options as the settings dialog stores them.
struct SoundOptions {
    bool playRing = true;
    std::string microphone;  // device names as the engine lists them; empty: the default
    std::string speaker;
    std::string ringer;
};
SoundOptions ReadSoundOptions();

class TSet_From : public TForm_template {
    Q_OBJECT

  public:
    explicit TSet_From(QWidget* parent = nullptr);

    // Fills the boxes from the settings store as start-up does. A box that changes runs
    // its handler as a click would: a ticked log box opens the day log file, a ticked
    // automatic sign-in also ticks the saved password.
    void LoadSettings();

    void refreshLanguage();
    void AutoConnectClick();
    void RememberPasswordClick();
    void LogFileClick();
    void RzBitBtn1Click();
    void RzBitBtn2Click();

    // Fills the three device lists: each starts with the system default, then the devices
    // that can serve it. A stored device that is not there now stays listed and selected,
    // so that saving other options does not forget it.
    void SetSoundDevices(const QStringList& microphones, const QStringList& speakers);

    // The day log file of the log box: "YYYYMMDD.log" in DayLogFolder().
    static QString DayLogFileName();
    static QDir DayLogFolder();
    bool LogFileOpen() const { return fLogFile.isOpen(); }

    QCheckBox* RememberPassword;
    QCheckBox* AutoConnect;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBoxAutoupgrade;
    QCheckBox* LogFile;
    QLineEdit* Domain;
    QLineEdit* Port;
    QComboBox* WaveOutList;
    QComboBox* WaveInList;
    QCheckBox* CheckBoxRing;
    QLabel* LabelMicrophone;
    QComboBox* MicrophoneList;
    QLabel* LabelSpeaker;
    QComboBox* SpeakerList;
    QLabel* LabelRinger;
    QComboBox* RingerList;
    SkinButton* RzBmpButton25;
    SkinButton* RzBmpButton2;

  private:
    QCheckBox* AddCheckBox(const char* name, const QString& text, int x, int y);
    QComboBox* AddDeviceList(const char* name, QLabel*& label, const QString& text, int y);

    QFile fLogFile;
};

}  // namespace talvoro
