// The digests of a file being written, made on a thread of their own that reads back what the writer
// has written so far: digesting overlaps with receiving and writing (on a fast line MD5 alone takes as
// long as the transfer), and the writer neither copies nor waits for it. The pages just written are
// still in memory, so reading them back costs a copy, not a disk read; the file itself is the queue,
// so memory stays small whatever the file's size and however far the digests fall behind.
#pragma once

#include "common/os/FileSystem.h"
#include "common/protocol/FileDigest.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace qiwu::updater {

class DigestThread {
public:
    explicit DigestThread(protocol::DigestKinds kinds);
    ~DigestThread();
    DigestThread(const DigestThread&) = delete;
    DigestThread& operator=(const DigestThread&) = delete;

    // Follows the file at path from its first byte; false when it cannot be opened for reading.
    bool follow(std::string_view path);
    // The file holds length bytes now; they go in as the thread gets to them.
    void grown(std::uint64_t length);
    // The file was emptied: the digests start afresh.
    void restart();
    // Waits until every byte told of has gone in. Nothing when the file could not be read back.
    const protocol::ContentDigests* settled();
    // Stops following the file and closes it, leaving the digests as they are: a file still open
    // cannot be removed on Windows until it is closed, nor its folder.
    void letGo();

private:
    void run();

    protocol::ContentDigests m_digests;
    std::optional<os::ReadableFile> m_file;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_length = 0;
    std::uint64_t m_digested = 0;
    bool m_readFailed = false;
    // The thread reads and digests a piece outside the lock.
    bool m_reading = false;
    // A caller waits in settled(): the last bytes go in even when they make no whole piece.
    bool m_draining = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace qiwu::updater
