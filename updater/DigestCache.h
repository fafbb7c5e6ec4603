// What the updater knows of the files of one unit from its last check, so that a file that has not
// changed since is not read again. A file counts as unchanged while its size, modification and change
// times (in nanoseconds), inode and device are those of its record; no program can set the change
// time, so an edit that keeps the size and puts the modification time back is still seen.
//
// The cache, "<unit>\.staging.digests" beside the staging folder (no manifest name can reach it, see
// protocol::isFileNameInsideUnit), GBK text, one item per line ending in CR LF, always replaced as a
// whole (os::writeFile):
//   qiwu-digests 1 UNIT                                   (UNIT: the run target the unit belongs to)
//   SIZE MTIME CTIME INODE DEVICE MD5 SHA256 NAME         (one line per file)
// MD5 is the short MD5 of the content, SHA256 its SHA-256 or "-" when it was not made, NAME the rest
// of the line, the file's path inside the unit folder. A cache that is not wholly of this form, or
// is of another unit, is not used at all: deleting or spoiling it costs time, never a wrong answer.
#pragma once

#include "common/os/FileSystem.h"
#include "common/text/TextOps.h"

#include <map>
#include <optional>
#include <string_view>

namespace qiwu::updater {

inline constexpr std::string_view digestCacheFileName = ".staging.digests";

struct DigestRecord {
    os::FileStatus status;
    text::Text shortMd5;
    text::Text sha256; // empty when not made
    bool operator==(const DigestRecord&) const = default;
};

// By the file's path inside the unit folder.
using DigestRecords = std::map<text::Text, DigestRecord>;

text::Text composeDigestCache(std::string_view unit, const DigestRecords& records);
// Nothing for a text that is not a whole cache of this form for unit.
std::optional<DigestRecords> parseDigestCache(std::string_view text, std::string_view unit);

// The cache of the unit whose folder (ending in a backslash) is given; empty when there is none that
// can be used.
DigestRecords loadDigestCache(const text::Text& unitFolder, std::string_view unit);
// Replaces the cache; false when it could not be written.
bool saveDigestCache(const text::Text& unitFolder, std::string_view unit, const DigestRecords& records);

} // namespace qiwu::updater
