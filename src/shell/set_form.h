#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>

#include "shell/form_template.h"

// The settings dialog. One instance lives for the whole run; its boxes keep their state
// between openings and are read by the account switch, so Cancel keeps what was ticked.
namespace talvoro {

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
    SkinButton* RzBmpButton25;
    SkinButton* RzBmpButton2;

  private:
    QCheckBox* AddCheckBox(const char* name, const QString& text, int x, int y);

    QFile fLogFile;
};

}  // namespace talvoro
