#include "shell/set_form.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <cerrno>
#include <cstring>

#include "platform/autostart.h"
#include "platform/folders.h"
#include "platform/operator.h"
#include "protocol/client_state.h"
#include "protocol/language_names.h"
#include "shell/design_scale.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/saved_password.h"
#include "shell/settings.h"

namespace talvoro {
namespace {

// Boxes that belong to no visible option sit beyond the right edge of the client area,
// however wide the options make it.
constexpr int kHiddenColumn = 1000;
constexpr int kRightMargin = 20;
constexpr int kLabelGap = 6;

// A box as wide as its text, and at least 200 designed pixels.
void FitToText(QCheckBox* box) {
    box->resize(std::max(box->sizeHint().width(), Scaled(200)), box->sizeHint().height());
}

// The sound devices chosen by name; empty is the system default.
constexpr const char* kMicrophoneSetting = "MicDevice";
constexpr const char* kSpeakerSetting = "SpeakerDevice";
constexpr const char* kRingerSetting = "RingDevice";
constexpr const char* kPlayRingSetting = "PlayRing";

std::string Flag(const QCheckBox* box) {
    return box->isChecked() ? "1" : "0";
}

void SelectIndexFromSetting(QComboBox* list, std::string_view name) {
    std::string text = ReadSetting(name);
    if (!text.empty()) list->setCurrentIndex(ReadIntSetting(name, -1));
}

// Lists the default (empty data) and the devices, and selects the stored one.
void FillDeviceList(QComboBox* list, const QStringList& devices, const std::string& setting) {
    const QString stored = QString::fromStdString(ReadSetting(setting));
    list->clear();
    list->addItem(LangText("set", "default"), QString());
    for (const QString& device : devices)
        list->addItem(device, device);
    if (!stored.isEmpty() && list->findData(stored) < 0) list->addItem(stored, stored);
    list->setCurrentIndex(std::max(0, list->findData(stored)));
}

std::string ChosenDevice(const QComboBox* list) {
    return list->currentData().toString().toStdString();
}

// A labelled field of the column beyond the visible area, at height `y`.
template <class Field>
Field* AddHiddenField(QWidget* area, const char* name, const QString& label, int y) {
    (new QLabel(label, area))->move(Scaled(QPoint(kHiddenColumn, y + 4)));
    auto* field = new Field(area);
    field->setObjectName(name);
    field->setGeometry(Scaled(QRect(kHiddenColumn + 60, y, 120, 21)));
    field->setFocusPolicy(Qt::NoFocus);  // out of sight: Tab does not lead there
    return field;
}

// Where a saved password is kept, in the current language.
QString PasswordPlaceText(PasswordPlace place) {
    const bool keyring = place == PasswordPlace::Keyring;
    switch (LanguageOf(ClientState.language)) {
        case Language::English:
            return keyring ? "The password is kept in the desktop's keyring."
                           : "The password is kept in the settings file, readable only by you.";
        case Language::TraditionalChinese:
            return keyring ? "密碼保存在桌面的金鑰圈中。" : "密碼保存在設定檔中，只有您可以讀取。";
        case Language::SimplifiedChinese:
            break;
    }
    return keyring ? "密码保存在桌面的密钥环中。" : "密码保存在设置文件中，只有您可以读取。";
}

}  // namespace

SoundOptions ReadSoundOptions() {
    return {ReadSetting(kPlayRingSetting) != "0", ReadSetting(kMicrophoneSetting),
            ReadSetting(kSpeakerSetting), ReadSetting(kRingerSetting)};
}

TSet_From::TSet_From(QWidget* parent) : TForm_template(parent) {
    setObjectName("Set_From");
    setWindowTitle("设置");
    SetDesignClientSize(267, 300);

    RememberPassword = AddCheckBox("RememberPassword", "保存密码", 29, 56);
    AutoConnect = AddCheckBox("AutoConnect", "启动时自动连接", 29, 80);
    CheckBox1 = AddCheckBox("CheckBox1", "windows开机自动启动", 29, 104);
    CheckBoxAutoupgrade = AddCheckBox("CheckBoxAutoupgrade", "程序启动时自动检测新版本", 28, 129);
    LogFile = AddCheckBox("LogFile", "生成log文件", 29, 150);
    LogFile->hide();
    CheckBoxRing = AddCheckBox("CheckBoxRing", "播放铃声", 29, 152);
    MicrophoneList = AddDeviceList("MicrophoneList", LabelMicrophone, "麦克风：", 178);
    SpeakerList = AddDeviceList("SpeakerList", LabelSpeaker, "扬声器：", 204);
    RingerList = AddDeviceList("RingerList", LabelRinger, "振铃设备：", 230);

    Domain = AddHiddenField<QLineEdit>(ClientArea(), "Domain", "IP：", 52);
    Port = AddHiddenField<QLineEdit>(ClientArea(), "Port", "端口：", 80);
    Port->setEchoMode(QLineEdit::Password);
    WaveOutList = AddHiddenField<QComboBox>(ClientArea(), "WaveOutList", "音频输出：", 108);
    WaveInList = AddHiddenField<QComboBox>(ClientArea(), "WaveInList", "音频输入：", 136);

    RzBmpButton25 = AddCaptionButton("RzBmpButton25", "确定", 42, 264);
    RzBmpButton2 = AddCaptionButton("RzBmpButton2", "取消", 148, 264);

    // Handlers follow every change of a box, by the user or by the program, so that a box
    // set from the settings acts as a click would.
    connect(AutoConnect, &QCheckBox::toggled, this, &TSet_From::AutoConnectClick);
    connect(RememberPassword, &QCheckBox::toggled, this, &TSet_From::RememberPasswordClick);
    connect(LogFile, &QCheckBox::toggled, this, &TSet_From::LogFileClick);
    connect(RzBmpButton25, &QAbstractButton::clicked, this, &TSet_From::RzBitBtn1Click);
    connect(RzBmpButton2, &QAbstractButton::clicked, this, &TSet_From::RzBitBtn2Click);
}

QCheckBox* TSet_From::AddCheckBox(const char* name, const QString& text, int x, int y) {
    auto* box = new QCheckBox(text, ClientArea());
    box->setObjectName(name);
    box->move(Scaled(QPoint(x, y)));
    FitToText(box);
    return box;
}

QComboBox* TSet_From::AddDeviceList(const char* name, QLabel*& label, const QString& text, int y) {
    label = new QLabel(text, ClientArea());
    label->move(Scaled(QPoint(29, y + 3)));
    auto* list = new QComboBox(ClientArea());
    list->setObjectName(name);
    list->setGeometry(Scaled(QRect(105, y, 145, 22)));
    label->setBuddy(list);  // names the list for a screen reader
    return list;
}

void TSet_From::SetSoundDevices(const QStringList& microphones, const QStringList& speakers) {
    FillDeviceList(MicrophoneList, microphones, kMicrophoneSetting);
    FillDeviceList(SpeakerList, speakers, kSpeakerSetting);
    FillDeviceList(RingerList, speakers, kRingerSetting);
}

// Only a box whose state changes runs its handler, as a click on it would.
void TSet_From::LoadSettings() {
    QString domain = QString::fromStdString(ReadSetting("sipDomain"));
    Domain->setText(domain.isEmpty() ? QString::fromStdString(FallbackSipServer()) : domain);
    RememberPassword->setChecked(ReadFlagSetting("SavePassWord"));
    AutoConnect->setChecked(ReadFlagSetting("AutoConnect"));
    CheckBoxAutoupgrade->setChecked(ReadSetting("autoupgrade") != "0");
    LogFile->setChecked(ReadFlagSetting("Log"));
    Port->setText(QString::fromStdString(ReadSetting("SipPort")));
    CheckBox1->setChecked(ReadFlagSetting("autorun"));
    SelectIndexFromSetting(WaveInList, "wavin");
    SelectIndexFromSetting(WaveOutList, "wavOut");
    CheckBoxRing->setChecked(ReadSoundOptions().playRing);
    SetSoundDevices({}, {});
}

void TSet_From::refreshLanguage() {
    setWindowTitle(LangText("set", "caption"));
    RememberPassword->setText(LangText("set", "pass"));
    RememberPassword->setToolTip(PasswordPlaceText(SavedPasswordPlace()));
    AutoConnect->setText(LangText("set", "aucon"));
    CheckBox1->setText(LangText("set", "chk1"));
    CheckBoxAutoupgrade->setText(LangText("set", "chk3"));
    CheckBoxRing->setText(LangText("set", "ring"));
    LabelMicrophone->setText(LangText("set", "mic"));
    LabelSpeaker->setText(LangText("set", "spk"));
    LabelRinger->setText(LangText("set", "ringdev"));
    for (QComboBox* list : {MicrophoneList, SpeakerList, RingerList})
        list->setItemText(0, LangText("set", "default"));
    RzBmpButton25->setText(LangText("set", "btn1"));
    RzBmpButton2->setText(LangText("set", "btn2"));
    // Every option shows its whole text: the window grows when a language needs the room.
    int right = 0;
    for (QCheckBox* box :
         {RememberPassword, AutoConnect, CheckBox1, CheckBoxAutoupgrade, CheckBoxRing}) {
        FitToText(box);
        right = std::max(right, box->geometry().right());
    }
    // The device lists start after the widest of their labels.
    int labelRight = 0;
    for (QLabel* label : {LabelMicrophone, LabelSpeaker, LabelRinger}) {
        label->adjustSize();
        labelRight = std::max(labelRight, label->geometry().right());
    }
    for (QComboBox* list : {MicrophoneList, SpeakerList, RingerList}) {
        list->move(labelRight + Scaled(kLabelGap), list->y());
        right = std::max(right, list->geometry().right());
    }
    const int margin = Scaled(kRightMargin);
    if (right + margin > ClientArea()->width())
        SetClientSize(right + margin, ClientArea()->height());
}

void TSet_From::AutoConnectClick() {
    if (AutoConnect->isChecked()) RememberPassword->setChecked(true);
}

void TSet_From::RememberPasswordClick() {
    if (!RememberPassword->isChecked()) AutoConnect->setChecked(false);
}

// The current folder, except for an installed package, whose program cannot count on a
// writable one: there the log goes to the user's data folder.
QDir TSet_From::DayLogFolder() {
    if (CurrentLayout() == InstallLayout::Portable) return QDir::current();
    QDir folder(QString::fromStdString(WritableFolder().string()));
    folder.mkpath(".");
    return folder;
}

QString TSet_From::DayLogFileName() {
    return QDate::currentDate().toString("yyyyMMdd") + ".log";
}

// The file is held open while the box is ticked; nothing is written to it.
void TSet_From::LogFileClick() {
    if (!LogFile->isChecked()) {
        fLogFile.close();
        return;
    }
    if (fLogFile.isOpen()) return;
    const QString path = DayLogFolder().filePath(DayLogFileName());
    // Never through a link: one planted in a shared folder would empty a file elsewhere.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    fLogFile.setFileName(path);
    if (fd >= 0 &&
        fLogFile.open(fd, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle))
        return;
    QString error = fd < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : fLogFile.errorString();
    if (fd >= 0 && !fLogFile.isOpen()) ::close(fd);
    fLogFile.close();
    LogFile->setChecked(false);
    ShowMessageTitled("Talvoro", error);
}

// A value that cannot be stored (a full disk) ends the saving with the reason and the
// window stays open for another try; every value stored before is kept.
void TSet_From::RzBitBtn1Click() {
    const std::pair<const char*, std::string> values[] = {
        {"SavePassWord", Flag(RememberPassword)},
        {"AutoConnect", Flag(AutoConnect)},
        {"Log", Flag(LogFile)},
        {"autoupgrade", Flag(CheckBoxAutoupgrade)},
        {"SipDomain", Domain->text().toStdString()},
        {"SipPort", Port->text().toStdString()},
        {"wavin", std::to_string(WaveInList->currentIndex())},
        {"wavout", std::to_string(WaveOutList->currentIndex())},
        {"autorun", Flag(CheckBox1)},
        {kPlayRingSetting, Flag(CheckBoxRing)},
        {kMicrophoneSetting, ChosenDevice(MicrophoneList)},
        {kSpeakerSetting, ChosenDevice(SpeakerList)},
        {kRingerSetting, ChosenDevice(RingerList)},
    };
    for (const auto& [name, value] : values) {
        std::error_code failure;
        if (WriteSetting(name, value, &failure)) continue;
        ShowMessage(LangText("set", "SaveFailed") + "\n" +
                    QString::fromStdString(failure.message()));
        return;
    }
    if (!RememberPassword->isChecked()) ForgetSavedPassword(ReadSetting("sipUserName"));
    SetAutostart(CheckBox1->isChecked(), ProgramFile());
    ShowMessage(LangText("set", "msg1"));
    accept();
}

void TSet_From::RzBitBtn2Click() {
    done(kModalCancel);
}

}  // namespace talvoro
