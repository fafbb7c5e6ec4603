#include "updater/DigestThread.h"

namespace qiwu::updater {

namespace {

// Pieces of 64 KiB: a MiB at most waits.
constexpr std::size_t maxQueuedPieces = 16;

} // namespace

DigestThread::DigestThread(bool withSha256) : m_digests(withSha256), m_thread([this] { run(); }) {}

DigestThread::~DigestThread() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void DigestThread::add(std::string_view piece) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.size() < maxQueuedPieces; });
    m_queue.emplace_back(piece);
    lock.unlock();
    m_changed.notify_all();
}

protocol::ContentDigests& DigestThread::settled() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    return m_digests;
}

void DigestThread::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) {
            return;
        }
        const std::string piece = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        m_changed.notify_all();
        m_digests.add(piece);
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

} // namespace qiwu::updater
