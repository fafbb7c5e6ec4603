#include "updater/StagedFile.h"

#include <utility>

namespace qiwu::updater {

namespace {

// A signed entry is checked by its SHA-256 and size, which name the very content whose short MD5 the
// same signature vouches for: making the MD5 as well would cost as much again as a fast transfer. The
// signed MD5 stands in for the content's only when it is one (it goes into the journal); any other text
// there is compared with the content's, as for an unsigned entry.
protocol::DigestKinds digestsToMake(const text::Text& shortMd5,
                                    const std::optional<protocol::FileCheck>& check) {
    if (!check) {
        return protocol::DigestKinds::Md5;
    }
    return protocol::isCheckableDigest(shortMd5) ? protocol::DigestKinds::Sha256
                                                 : protocol::DigestKinds::Md5AndSha256;
}

} // namespace

StagedFile::StagedFile(text::Text path, text::Text shortMd5, std::optional<protocol::FileCheck> check)
    : m_path(std::move(path)), m_shortMd5(std::move(shortMd5)), m_check(std::move(check)),
      m_md5Made(digestsToMake(m_shortMd5, m_check) != protocol::DigestKinds::Sha256),
      m_digests(digestsToMake(m_shortMd5, m_check)) {}

bool StagedFile::open() {
    // Only a signed entry names its content well enough to trust what an earlier run left: its file
    // is named after the signed SHA-256 and size, and is checked against them when complete.
    const std::optional<std::uint64_t> held = m_check ? os::fileSize(m_path) : std::nullopt;
    const bool resume = held && *held > 0 && *held < m_check->size;
    m_file = os::StreamFile::open(m_path,
                                  resume ? os::StreamFile::Existing::Keep : os::StreamFile::Existing::Empty);
    if (!m_file || !m_digests.follow(m_path)) {
        m_failure = os::lastErrorText();
        return false;
    }
    m_resumeFrom = m_file->size();
    m_digests.grown(m_resumeFrom);
    return true;
}

bool StagedFile::fail() {
    m_failure = os::lastErrorText();
    return false;
}

bool StagedFile::begin(std::uint64_t offset) {
    if (offset == m_file->size()) {
        return true;
    }
    // The server sent the whole content after all: start over.
    m_digests.restart();
    return m_file->truncate() || fail();
}

bool StagedFile::write(std::string_view piece) {
    // A content longer than signed is refused as it comes, not once a disk is full of it.
    if (m_check && m_file->size() + piece.size() > m_check->size) {
        m_tooLong = true;
        return false;
    }
    if (!m_file->write(piece)) {
        return fail();
    }
    m_digests.grown(m_file->size());
    return true;
}

StagedVerdict StagedFile::finish() {
    if (!m_failure.empty() || !m_file->finish()) {
        if (m_failure.empty()) {
            m_failure = os::lastErrorText();
        }
        discard();
        return StagedVerdict::WriteFailed;
    }
    const protocol::ContentDigests* const read = m_digests.settled();
    m_digests.letGo();
    if (!read) {
        m_failure = "the file written could not be read back";
        os::removeFile(m_path);
        return StagedVerdict::WriteFailed;
    }
    const protocol::ContentDigests& digests = *read;
    const text::Text shortMd5 = m_md5Made ? digests.shortMd5() : m_shortMd5;
    const bool matches =
        !m_tooLong && (m_shortMd5.empty() || shortMd5 == m_shortMd5) &&
        (!m_check || (digests.size() == m_check->size && digests.sha256() == m_check->sha256));
    if (!matches || digests.size() == 0) {
        os::removeFile(m_path);
        return matches ? StagedVerdict::Empty : StagedVerdict::Mismatch;
    }
    m_staged = shortMd5;
    return StagedVerdict::Good;
}

void StagedFile::abandon() {
    const bool keep = m_check && m_failure.empty() && !m_tooLong && m_file && m_file->finish();
    if (keep) {
        m_digests.letGo();
    } else {
        discard();
    }
}

void StagedFile::discard() {
    // Closed first: an open file cannot be removed everywhere.
    m_file.reset();
    m_digests.letGo();
    os::removeFile(m_path);
}

} // namespace qiwu::updater
