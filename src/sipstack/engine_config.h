#pragma once

#include <linphone/core.h>

#include <string>

#include "sipstack/nat_policy.h"
#include "sipstack/sipstack.h"

// How the user agent is set up, built from one settings record; call control stays in
// engine.cpp.
namespace sipstack {

struct EngineSettings {
    sip_post_fn post = nullptr;
    void* window = nullptr;
    std::string userAgent;
    int localPort = 0;
    NatSettings nat;
};

// The configuration a new core is created from.
LinphoneConfig* NewCoreConfig();

// Everything that must be in place before the core starts: storage, media, transports and
// the SIP options.
void ConfigureCore(LinphoneCore* core, const EngineSettings& settings);

}  // namespace sipstack
