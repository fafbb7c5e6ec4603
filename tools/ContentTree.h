// A release's files laid out by their content, for an update server whose files a cache may keep for
// ever: each file once at "<tree>/<sha256>/<name>", the path its manifest address names
// (protocol::contentUrlPathOf). Only the manifests change from one release to the next; a file's
// address never names another content, so no cache can give a user half of one release and half of
// another.
#pragma once

#include "common/protocol/UpdateManifest.h"

#include <cstddef>
#include <filesystem>
#include <vector>

namespace qiwu::tools {

using protocol::Checked;
using protocol::ReleaseFile;

// Places each file of unitFolder (a native path) in tree and sets its servedAt to the path it has
// there. A file already there with the same size and SHA-256 is left as it is (the same content from an
// earlier release); one with other content is refused, for the tree must never serve two contents at
// one address. Files are copied, never linked: a file rewritten in place for a later release must not
// change what an earlier address serves. Gives how many files were new to the tree. Every file needs
// its check.
Checked<std::size_t> placeByContent(std::vector<ReleaseFile>& files, const std::filesystem::path& unitFolder,
                                    const std::filesystem::path& tree);

} // namespace qiwu::tools
