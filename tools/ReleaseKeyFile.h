// The maker's private release key on disk: made once with "qiwu-release keygen", read at each
// signed release.
#pragma once

#include "common/protocol/ReleaseSigning.h"

#include <memory>
#include <string>

namespace qiwu::tools {

using protocol::Checked;

// Makes a new Ed25519 key, writes its private half as PEM to a new file readable by its owner only
// (an existing file is never overwritten) and gives the public key's base64.
Checked<std::string> makeKeyFile(const std::string& nativePath);

// The private key of a PEM file.
Checked<std::shared_ptr<const protocol::SigningKey>> readKeyFile(const std::string& nativePath);

} // namespace qiwu::tools
