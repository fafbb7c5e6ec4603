// Owners of the crypto library's handles that the Linux digest, signature and signing code share.
#pragma once

#include "common/os/UniqueHandle.h"

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <memory>

namespace qiwu::protocol {

using Pkey = std::unique_ptr<EVP_PKEY, os::ReleasedBy<EVP_PKEY_free>>;
using MdContext = std::unique_ptr<EVP_MD_CTX, os::ReleasedBy<EVP_MD_CTX_free>>;
using Bio = std::unique_ptr<BIO, os::ReleasedBy<BIO_free>>;

} // namespace qiwu::protocol
