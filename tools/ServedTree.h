// How the demo update server maps requests onto the release tree it serves: which file a request path
// names (never one outside the tree), its content type, and the log line of a request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qiwu::tools {

enum class Served { File, Folder, Missing, Forbidden };

struct ServedPath {
    Served kind = Served::Missing;
    // The resolved path (links followed) for a file or folder; empty otherwise.
    std::filesystem::path path;
};

// What the percent-decoded request path urlPath names below root, which must be canonical (absolute,
// no links). Forbidden: a path that does not start with "/", holds "..", a backslash or a zero byte,
// or leads out of root through a link, and anything but a file or folder. Missing: nothing there,
// also a broken link. The tree's names are UTF-8; a path that names nothing as it stands is tried
// once more read as GBK, the form in which the updater sends an application key.
ServedPath resolveServedPath(const std::filesystem::path& root, std::string_view urlPath);

// The content type for a file name's extension (letter case ignored); "application/octet-stream"
// for unknown ones. Text files are taken as GBK, as everything the release tool writes is.
std::string contentTypeFor(const std::filesystem::path& file);

// "GET /app/1.txt 200 1234": method, request target, status and body bytes sent. Bytes of the target
// outside printable ASCII are percent-encoded, so that every request stays on one line.
std::string requestLogLine(std::string_view method, std::string_view target, int status,
                           std::uintmax_t bytes);

} // namespace qiwu::tools
