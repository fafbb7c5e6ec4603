// A file of a unit downloaded into the unit's staging folder and checked while it is written: its
// size against the signed size as each piece comes; once it is complete, its SHA-256 when the entry is
// signed, else its short MD5.
// A staged file of a signed entry that an earlier run left part-way is taken up from its length.
#pragma once

#include "common/http/StreamedDownload.h"
#include "common/os/FileSystem.h"
#include "common/protocol/FileDigest.h"
#include "common/protocol/UpdateManifest.h"
#include "updater/DigestThread.h"

#include <optional>
#include <string>

namespace qiwu::updater {

enum class StagedVerdict {
    Good,
    // Nothing came: an empty download is never installed.
    Empty,
    // Not the content the manifest names; the file is gone.
    Mismatch,
    // The file could not be written (the reason is in failure()); the file is gone.
    WriteFailed,
};

class StagedFile final : public http::ContentSink {
public:
    // shortMd5 may be empty (nothing to compare); check is the signed size and SHA-256, if any.
    StagedFile(text::Text path, text::Text shortMd5, std::optional<protocol::FileCheck> check);

    // Opens the file and gives the offset to ask the server for: the length of a staged file of the
    // same signed entry left by an earlier run, else 0. False when it cannot be opened.
    bool open();
    std::uint64_t resumeOffset() const { return m_resumeFrom; }

    bool begin(std::uint64_t offset) override;
    bool write(std::string_view piece) override;

    // After the download has ended: syncs and closes the file and checks the whole content.
    StagedVerdict finish();
    // After a failed download: a file of a signed entry is kept to be taken up by the next run.
    void abandon();
    // After a download whose server would not go on from the file's length: the file goes, so that the
    // next run starts from the beginning rather than ask for the same range again.
    void discard();

    // The short MD5 of the staged content once it is Good: made from it, or for a signed entry the one
    // its signature vouches for.
    const text::Text& shortMd5() const { return m_staged; }
    const std::string& failure() const { return m_failure; }

private:
    bool fail();

    text::Text m_path;
    text::Text m_shortMd5;
    std::optional<protocol::FileCheck> m_check;
    std::optional<os::StreamFile> m_file;
    bool m_md5Made;
    DigestThread m_digests;
    std::uint64_t m_resumeFrom = 0;
    text::Text m_staged;
    std::string m_failure;
    bool m_tooLong = false;
};

} // namespace qiwu::updater
