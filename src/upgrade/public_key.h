#pragma once

#include <string_view>

// Whether a text names an Ed25519 public key that signatures can be checked against. Plain
// C++ without libraries, so the build can run the same check on the configured key.
namespace talvoro {

// Whether `hex` is 64 hex digits (either case) encoding a point of the curve (its y below the
// field prime and an x that exists) that is not one of the points of small order, whose
// "signatures" anyone can make.
bool IsUsablePublicKey(std::string_view hex);

}  // namespace talvoro
