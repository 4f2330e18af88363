// The engine's sound as the settings dialog chooses it: the call sounds, the devices of the
// microphone, the speaker and the ringer, and the dialog's device lists.
#include "app/main_window.h"
#include "platform/folders.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/set_form.h"
#include "telephony/call_panel.h"
#include "telephony/sip_engine.h"

namespace talvoro {
namespace {

std::string SoundFile(const char* name) {
    return (ResourceFolder() / name).string();
}

}  // namespace

void TMain::ApplySoundSettings() {
    const SoundOptions options = ReadSoundOptions();
    engine_->sip_set_call_sounds(options.playRing ? SoundFile("ring.wav") : std::string(),
                                 SoundFile("ringback.wav"), SoundFile("busy.wav"));
    const int missing =
        engine_->sip_set_sound_devices(options.microphone, options.speaker, options.ringer);
    engine_->sip_set_sound_volume(PanelCall->m_SndVolume, PanelCall->m_MicVolume);
    ReportMissingSoundDevices(missing, options);
}

// Each stored device that is not there is named once per run; its role uses the default.
// The message waits for the event loop: this runs while the account registers.
void TMain::ReportMissingSoundDevices(int missing, const SoundOptions& options) {
    const std::pair<int, const std::string*> roles[] = {{kSoundMicrophone, &options.microphone},
                                                        {kSoundSpeaker, &options.speaker},
                                                        {kSoundRinger, &options.ringer}};
    QStringList gone;
    for (const auto& [role, name] : roles)
        if ((missing & role) && reportedGoneDevices_.insert(*name).second)
            gone << QString::fromStdString(*name);
    if (gone.isEmpty()) return;
    const QString text = LangText("sip", "SoundDeviceGone") + "\n" + gone.join("\n");
    QMetaObject::invokeMethod(
        this, [text] { ShowMessage(text); }, Qt::QueuedConnection);
}

// The settings dialog lists the devices the engine sees now; saved settings reach the
// engine at once.
void TMain::ShowSettingsWindow() {
    TSet_From* settings = SettingsWindow();
    QStringList microphones;
    QStringList speakers;
    for (const SipEngine::SoundDevice& device : engine_->sip_get_sound_devices()) {
        if (device.records) microphones << QString::fromStdString(device.name);
        if (device.plays) speakers << QString::fromStdString(device.name);
    }
    settings->SetSoundDevices(microphones, speakers);
    settings->refreshLanguage();
    if (settings->exec() == QDialog::Accepted && engine_->IsStarted()) ApplySoundSettings();
}

}  // namespace talvoro
