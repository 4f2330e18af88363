#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "contacts/account_database.h"
#include "shell/message_box.h"
#include "support/modal_watcher.h"
#include "support/pulse_audio.h"
#include "support/signin_fixture.h"
#include "support/sip_support.h"
#include "telephony/call_panel.h"

namespace talvoro::test {

// The main window over the real engine and the local SIP line, its sound on a private sound
// server whose default output is "speaker": the demo account signs in silently, and the
// platform hands out the line's address that SipServer() names (its UDP one unless told),
// the client trusting the line's authority.
class EngineWindowTest : public SignInFixture {
  protected:
    EngineWindowTest(const std::vector<std::string>& sinks, const QString& linePassword)
        : pulse_(sinks), line_(linePassword) {}

    void SetUp() override {
        if (!pulse_.Running()) GTEST_SKIP() << pulse_.error();
        pulse_.UseInThisProcess();
        ASSERT_TRUE(pulse_.SetDefaultSink("speaker"));
        ASSERT_FALSE(line_.address().empty()) << line_.error();
        setenv("TALVORO_SIP_CA_FILE", line_.caFile().c_str(), 1);
        SignInFixture::SetUp();
        PrepareSilentSignIn();
        std::filesystem::remove(AccountDatabase().TemplateFile().parent_path() /
                                (std::string(kDemoAccount) + ".mdb"));
    }
    void TearDown() override {
        main_.reset();
        unsetenv("TALVORO_SIP_CA_FILE");
        if (platform_) SignInFixture::TearDown();
    }
    virtual std::string SipServer() const { return line_.address(); }
    QStringList PlatformArguments() const override {
        return {"--sip", QString::fromStdString(SipServer())};
    }

    void SignIn() {
        main_ = std::make_unique<TMain>();
        main_->callPanel()->SetMixer([](std::uint8_t, std::uint16_t) { return MixerResult::Done; });
        ASSERT_TRUE(main_->FormCreate());
        main_->show();
        ASSERT_TRUE(WaitFor([&] { return Panel()->m_sipregok; }));
    }
    CallPanel* Panel() const { return main_->callPanel(); }
    void Dial(const QString& number) {
        Panel()->FlatComboBoxCalledID->setEditText(number);
        Panel()->RzBmpButtonSipCallClick();
    }

    PulseAudioServer pulse_;
    LocalSipLine line_;
    MessageBoxRecorder boxes_;
    std::unique_ptr<TMain> main_;
};

}  // namespace talvoro::test
