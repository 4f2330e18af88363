// The local platform's answer to any POST body: the message decoding, every command's
// reading of its attributes, and the encoding of the answer, against the demo accounts in
// a database in memory. The body is sent twice, once as it is and once with the demo
// account's name and password put in front of its attributes, so that the commands behind
// the password check are reached too. A platform answer always decodes again.
#include <memory>

#include "fuzz_input.h"
#include "platform_exchange.h"
#include "platform_store.h"
#include "protocol/codec.h"

namespace {

using namespace talvoro;
using namespace talvoro::platformd;

// A fresh demo database now and then, so that what the commands add does not pile up.
struct Platform {
    std::unique_ptr<Database> db;
    std::unique_ptr<PlatformService> service;
    int uses = 0;

    PlatformService& Service() {
        if (!service || ++uses % 2000 == 0) {
            service.reset();
            db = std::make_unique<Database>(":memory:");
            PrepareDatabase(*db, "4000000000");
            service =
                std::make_unique<PlatformService>(*db, PlatformSettings{"127.0.0.1:5060", "x"});
        }
        return *service;
    }
};

void Check(const HttpReply& reply) {
    if (reply.status == 200 && !DecodeMessage(AsBytes(reply.body))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Platform platform;
    const std::string_view body = fuzz::AsText(data, size);
    Check(AnswerMessage(platform.Service(), body, nullptr));

    if (const auto message = DecodeMessage(AsBytes(body))) {
        std::vector<WireAttribute> attributes = {{AttrTypeOf("User-Name"), "80000001"},
                                                 {AttrTypeOf("User-Password"), "123456"}};
        attributes.insert(attributes.end(), message->attributes.begin(), message->attributes.end());
        if (const auto signedIn = EncodeMessage(message->command, attributes))
            Check(AnswerMessage(platform.Service(),
                                {reinterpret_cast<const char*>(signedIn->data()), signedIn->size()},
                                nullptr));
    }
    return 0;
}
