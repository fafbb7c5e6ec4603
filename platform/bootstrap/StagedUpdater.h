// The updater as the bootstrap fetches it: streamed into a file of its own beside the programs
// (protocol::updaterStagedFileName), never held whole, digested as it comes and, once complete and
// checked, renamed to "up.ryx". Nothing of it stays otherwise: a half or false updater must never be
// found and run by the next start.
#pragma once

#include "common/http/StreamedDownload.h"
#include "common/os/FileSystem.h"
#include "common/protocol/FileDigest.h"
#include "common/protocol/UpdateManifest.h"
#include "common/text/TextOps.h"

#include <optional>

namespace qiwu::platform {

enum class UpdaterVerdict {
    Placed,
    // Nothing came: an empty updater is never written.
    Empty,
    // Not the content the manifest names.
    Mismatch,
    // The file could not be written or renamed.
    WriteFailed,
};

class StagedUpdater final : public http::ContentSink {
public:
    // folder: the install folder. shortMd5 is compared when it protocol::isCheckableDigest; check is the
    // signed size and SHA-256, if any.
    StagedUpdater(text::Text folder, text::Text shortMd5, std::optional<protocol::FileCheck> check);
    // Removes the staged file unless it was placed.
    ~StagedUpdater() override;
    StagedUpdater(const StagedUpdater&) = delete;
    StagedUpdater& operator=(const StagedUpdater&) = delete;

    // Opens the staged file empty, replacing one that a killed launcher left; false when it cannot.
    bool open();

    bool begin(std::uint64_t offset) override;
    // Refuses a piece that would make the content longer than signed.
    bool write(std::string_view piece) override;

    // True once a piece went past the signed size: the download was not what the manifest names.
    bool tooLong() const { return m_tooLong; }

    // After the download has ended: syncs and closes the staged file, checks the whole content and,
    // when it matches, renames it over "up.ryx".
    UpdaterVerdict place();

private:
    text::Text m_folder;
    text::Text m_stagedPath;
    text::Text m_shortMd5;
    std::optional<protocol::FileCheck> m_check;
    protocol::ContentDigests m_digests;
    std::optional<os::StreamFile> m_file;
    bool m_tooLong = false;
    bool m_placed = false;
};

} // namespace qiwu::platform
