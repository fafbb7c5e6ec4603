// The digests of a download made on a thread of their own, so that digesting overlaps with receiving
// and writing: on a fast line MD5 alone takes as long as the transfer. Pieces wait in a short queue; a
// full queue holds the writer back, so memory stays small whatever the file's size.
#pragma once

#include "common/protocol/FileDigest.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace qiwu::updater {

class DigestThread {
public:
    explicit DigestThread(bool withSha256);
    ~DigestThread();
    DigestThread(const DigestThread&) = delete;
    DigestThread& operator=(const DigestThread&) = delete;

    // Queues a copy of piece.
    void add(std::string_view piece);
    // Waits until every piece queued has gone in; the digests may then be read, fed or reset.
    protocol::ContentDigests& settled();

private:
    void run();

    protocol::ContentDigests m_digests;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace qiwu::updater
