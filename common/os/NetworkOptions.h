// The network choices of the whole process, from its settings: the proxy that stands for the system's
// (ProxyAccess::Preconfigured) and the certificate authorities that HTTPS servers are checked against.
// Set once at start, before the first request; every later request takes them.
#pragma once

#include "common/text/TextOps.h"

#include <string_view>

namespace qiwu::os {

struct NetworkOptions {
    // "scheme://[user:password@]host:port" for every request, whatever the proxy variables of the
    // environment say; empty leaves them to decide.
    text::Text proxy;
    // A PEM file of trusted certificate authorities in place of the system's store; empty for that.
    text::Text caFile;
};

void setNetworkOptions(NetworkOptions options);
NetworkOptions networkOptions();
// False where the internet client checks HTTPS servers against the system's store only (WinInet): with
// a caFile set it then makes no HTTPS request at all, as it cannot check servers against the file.
bool honoursCaFile();

// proxy with the password of its user part, if any, replaced by "***": for logs and messages.
text::Text proxyForDisplay(std::string_view proxy);

} // namespace qiwu::os
