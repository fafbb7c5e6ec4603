#include "platform/bootstrap/StagedUpdater.h"

#include "common/protocol/InstallLayout.h"

#include <utility>

namespace qiwu::platform {

namespace {

// Only the digests there is something to compare with: each costs a pass over every byte.
protocol::DigestKinds digestsToMake(const text::Text& shortMd5,
                                    const std::optional<protocol::FileCheck>& check) {
    if (!check) {
        return protocol::DigestKinds::Md5;
    }
    return protocol::isCheckableDigest(shortMd5) ? protocol::DigestKinds::Md5AndSha256
                                                 : protocol::DigestKinds::Sha256;
}

} // namespace

StagedUpdater::StagedUpdater(text::Text folder, text::Text shortMd5, std::optional<protocol::FileCheck> check)
    : m_folder(std::move(folder)),
      m_stagedPath(m_folder + "\\" + text::Text(protocol::updaterStagedFileName)),
      m_shortMd5(std::move(shortMd5)), m_check(std::move(check)),
      m_digests(digestsToMake(m_shortMd5, m_check)) {}

StagedUpdater::~StagedUpdater() {
    if (!m_placed) {
        // Closed first: an open file cannot be removed everywhere.
        m_file.reset();
        os::removeFile(m_stagedPath);
    }
}

bool StagedUpdater::open() {
    m_file = os::StreamFile::open(m_stagedPath, os::StreamFile::Existing::Empty);
    return m_file.has_value();
}

bool StagedUpdater::begin(std::uint64_t offset) {
    // Nothing is taken up: the content always comes whole.
    return offset == 0;
}

bool StagedUpdater::write(std::string_view piece) {
    if (m_check && m_digests.size() + piece.size() > m_check->size) {
        m_tooLong = true;
        return false;
    }
    if (!m_file->write(piece)) {
        return false;
    }
    m_digests.add(piece);
    return true;
}

UpdaterVerdict StagedUpdater::place() {
    if (!m_file->finish()) {
        return UpdaterVerdict::WriteFailed;
    }
    m_file.reset();
    if (m_digests.size() == 0) {
        return UpdaterVerdict::Empty;
    }
    // The file is run as soon as it is in place, so it must be what the maker published wherever the
    // manifest says what that is. The short digest carries no meaning otherwise, and the maker may
    // fill it with anything.
    const bool digestDiffers = protocol::isCheckableDigest(m_shortMd5) && m_digests.shortMd5() != m_shortMd5;
    const bool checkFails =
        m_check && (m_digests.size() != m_check->size || m_digests.sha256() != m_check->sha256);
    if (digestDiffers || checkFails) {
        return UpdaterVerdict::Mismatch;
    }
    // A rename, so that a launcher killed half-way never leaves half an updater that the next start
    // would take as present and run.
    if (!os::renameFile(m_stagedPath, m_folder + "\\" + text::Text(protocol::updaterFileName))) {
        return UpdaterVerdict::WriteFailed;
    }
    m_placed = true;
    os::syncFolder(m_folder);
    return UpdaterVerdict::Placed;
}

} // namespace qiwu::platform
