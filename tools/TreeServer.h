// The routes of the demo update server: a read-only file server over a release tree.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <string>

namespace qiwu::tools {

// Serves the files below root (canonical) on server with GET and HEAD, and refuses other methods.
// A "Range: bytes=N-" request gets 206 with the rest of the file; cpp-httplib parses the header
// with or without a blank after the colon. A folder's path without its final slash is redirected to
// the path with it, which serves the folder's index.html. After each request, log receives its line
// (see requestLogLine), on the thread that served it.
void serveTree(httplib::Server& server, const std::filesystem::path& root,
               std::function<void(const std::string&)> log);

} // namespace qiwu::tools
