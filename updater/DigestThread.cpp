#include "updater/DigestThread.h"

#include <algorithm>
#include <vector>

namespace qiwu::updater {

namespace {

// The thread waits for a whole piece before it reads: a wake for every write would cost more than the
// digest of what it brings.
constexpr std::uint64_t pieceBytes = protocol::fileDigestPieceBytes;

} // namespace

DigestThread::DigestThread(protocol::DigestKinds kinds) : m_digests(kinds), m_thread([this] { run(); }) {}

DigestThread::~DigestThread() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

bool DigestThread::follow(std::string_view path) {
    settled();
    const std::lock_guard lock(m_mutex);
    m_file = os::ReadableFile::open(path);
    m_length = 0;
    m_digested = 0;
    m_readFailed = !m_file;
    m_digests.reset();
    return m_file.has_value();
}

void DigestThread::grown(std::uint64_t length) {
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        m_length = length;
        wake = m_length - m_digested >= pieceBytes;
    }
    if (wake) {
        m_changed.notify_all();
    }
}

void DigestThread::restart() {
    std::unique_lock lock(m_mutex);
    // What is left of the old content is not read back, however much that is; only a piece being
    // read is waited for.
    m_length = m_digested;
    m_changed.wait(lock, [this] { return !m_reading; });
    m_length = 0;
    m_digested = 0;
    m_readFailed = !m_file;
    m_digests.reset();
}

const protocol::ContentDigests* DigestThread::settled() {
    std::unique_lock lock(m_mutex);
    m_draining = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_digested == m_length || m_readFailed; });
    m_draining = false;
    return m_readFailed ? nullptr : &m_digests;
}

void DigestThread::letGo() {
    std::unique_lock lock(m_mutex);
    m_length = m_digested;
    m_changed.wait(lock, [this] { return !m_reading; });
    m_file.reset();
}

void DigestThread::run() {
    std::vector<char> piece(pieceBytes);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] {
            // A restart may have cut the length below what a piece in flight brought.
            const std::uint64_t waiting = m_readFailed || m_digested >= m_length ? 0 : m_length - m_digested;
            return m_stopping || waiting >= pieceBytes || (m_draining && waiting > 0);
        });
        if (m_stopping) {
            return;
        }
        // Only this thread moves m_digested forward, and the others touch the digests only once it
        // has caught up or stopped reading: the read and the digest need no lock.
        const std::uint64_t offset = m_digested;
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(m_length - offset, pieceBytes));
        m_reading = true;
        lock.unlock();
        const std::optional<std::size_t> got = m_file->readAt(offset, piece.data(), wanted);
        if (got && *got > 0) {
            m_digests.add(std::string_view(piece.data(), *got));
        }
        lock.lock();
        m_reading = false;
        if (got && *got > 0) {
            m_digested += *got;
        } else {
            // The file ended before what the writer said it holds, or could not be read.
            m_readFailed = true;
        }
        m_changed.notify_all();
    }
}

} // namespace qiwu::updater
