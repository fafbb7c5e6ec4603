#include "tools/ServedTree.h"

#include "common/os/Encoding.h"
#include "common/text/PercentEncoding.h"
#include "common/text/TextOps.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace qiwu::tools {

namespace fs = std::filesystem;

namespace {

// Both paths must be canonical, or a link or ".." could hide the real place. The root itself
// counts as inside.
bool isInside(const fs::path& root, const fs::path& path) {
    // Element by element: "/srv/tree-other" shares the prefix "/srv/tree" as text but is not inside it.
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

ServedPath resolveAsNamed(const fs::path& root, std::string_view urlPath) {
    if (!urlPath.starts_with('/') ||
        urlPath.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
        return {Served::Forbidden, {}};
    }
    fs::path relative;
    for (const text::Bytes& piece : text::splitBytes(urlPath.substr(1), "/")) {
        if (piece == "..") {
            return {Served::Forbidden, {}};
        }
        if (!piece.empty() && piece != ".") {
            relative /= piece;
        }
    }
    std::error_code error;
    const fs::path resolved = fs::canonical(root / relative, error);
    if (error) {
        return {Served::Missing, {}};
    }
    if (!isInside(root, resolved)) {
        return {Served::Forbidden, {}};
    }
    const fs::file_status status = fs::status(resolved, error);
    if (fs::is_directory(status)) {
        return {Served::Folder, resolved};
    }
    if (fs::is_regular_file(status)) {
        return {Served::File, resolved};
    }
    return {Served::Forbidden, {}};
}

} // namespace

ServedPath resolveServedPath(const fs::path& root, std::string_view urlPath) {
    const ServedPath named = resolveAsNamed(root, urlPath);
    if (named.kind != Served::Missing) {
        return named;
    }
    // The updater asks for an application's manifest with its key's GBK bytes, while the tree's names
    // are UTF-8. The converted path passes the same checks: GBK's trail bytes are never "/" or ".",
    // and a backslash among them has been refused above.
    const std::optional<std::string> utf8 = os::gbkToUtf8(urlPath);
    return utf8 && *utf8 != urlPath ? resolveAsNamed(root, *utf8) : named;
}

std::string contentTypeFor(const fs::path& file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types = {{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".gif", "image/gif"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".svg", "image/svg+xml"},
        // Manifests are GBK; a browser would guess another encoding. Pages carry their own <meta>,
        // which a charset given here would override, so they get none.
        {".txt", "text/plain; charset=GBK"},
        {".json", "application/json"},
    }};
    // The extension keeps its dot, so "A.TXT" is looked up as ".txt".
    const text::Text extension = text::lower(file.extension().string());
    for (const auto& [known, type] : types) {
        if (extension == known) {
            return std::string(type);
        }
    }
    return "application/octet-stream";
}

std::string requestLogLine(std::string_view method, std::string_view target, int status,
                           std::uintmax_t bytes) {
    return std::string(method) + ' ' + text::percentEncodeUnprintable(target) + ' ' + std::to_string(status) +
           ' ' + std::to_string(bytes);
}

} // namespace qiwu::tools
