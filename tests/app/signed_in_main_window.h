#pragma once

#include <memory>

#include "app/main_window.h"
#include "shell/message_box.h"
#include "shell/settings.h"
#include "support/fake_sip_engine.h"
#include "support/modal_watcher.h"
#include "support/signin_fixture.h"
#include "telephony/call_panel.h"
#include "telephony/mixer.h"
#include "telephony/sip_engine.h"

namespace talvoro::test {

// The main window signed in to the local platform as the demo account, as a start with
// automatic sign-in brings it up; the SIP engine is a fake that registers at once, and
// message boxes are recorded instead of shown.
class SignedInMainWindowTest : public SignInFixture {
  protected:
    void SetUp() override {
        SignInFixture::SetUp();
        fake_.React("sip_register", kSipRegistered);
        WriteSetting("autoupgrade", "0");
        WriteSetting("AutoConnect", "1");
        WriteSetting("SavePassWord", "1");
        WriteSetting("sipUserName", kDemoAccount);
        WriteSetting("sipPassWord", kDemoPassword);
        main_ = std::make_unique<TMain>();
        main_->callPanel()->SetMixer([](std::uint8_t, std::uint16_t) { return MixerResult::Done; });
        ASSERT_TRUE(main_->FormCreate());
        main_->show();
        ASSERT_TRUE(WaitFor([&] { return main_->callPanel()->m_sipregok; }));
    }
    void TearDown() override {
        main_.reset();
        SignInFixture::TearDown();
    }

    FakeSipEngine fake_;
    MessageBoxRecorder boxes_;
    std::unique_ptr<TMain> main_;
};

}  // namespace talvoro::test
