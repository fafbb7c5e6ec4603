#include "platform/webpanes/SavedCopies.h"

#include "common/os/FileSystem.h"

#include <QCryptographicHash>

#include <algorithm>
#include <string_view>

namespace qiwu::platform {

namespace {

constexpr std::string_view copySuffix = ".html";
// The hex digits of a copy's name.
constexpr qsizetype nameDigits = 32;

bool isCopyName(const text::Text& name) {
    return name.size() == nameDigits + copySuffix.size() && name.ends_with(copySuffix) &&
           std::all_of(name.begin(), name.end() - static_cast<std::ptrdiff_t>(copySuffix.size()),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

SavedCopies::SavedCopies(text::Text folder, PaneHome site, std::vector<QString> paths)
    : m_folder(std::move(folder)), m_site(std::move(site)), m_paths(std::move(paths)) {}

bool SavedCopies::keeps(const QUrl& address) const {
    return fileOf(address).has_value();
}

std::optional<text::Text> SavedCopies::fileOf(const QUrl& address) const {
    if (!m_site.contains(address)) {
        return std::nullopt;
    }
    const QString path = address.path(QUrl::FullyDecoded);
    const auto found = std::find(m_paths.begin(), m_paths.end(), path);
    if (found == m_paths.end()) {
        return std::nullopt;
    }
    const QByteArray name =
        QCryptographicHash::hash((m_site.hostAndPort() + *found).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(nameDigits);
    return m_folder + "\\" + name.toStdString() + std::string(copySuffix);
}

std::optional<QString> SavedCopies::read(const QUrl& address) const {
    const std::optional<text::Text> file = fileOf(address);
    if (!file) {
        return std::nullopt;
    }
    const std::optional<text::Bytes> saved = os::readFileAtMost(*file, largestCopy);
    if (!saved || saved->empty()) {
        return std::nullopt;
    }
    return QString::fromUtf8(saved->data(), static_cast<qsizetype>(saved->size()));
}

void SavedCopies::save(const QUrl& address, const QByteArray& html) const {
    const std::optional<text::Text> file = fileOf(address);
    if (!file || html.isEmpty() || static_cast<std::size_t>(html.size()) > largestCopy) {
        return;
    }
    os::createFolder(m_folder);
    if (os::writeFile(*file, std::string_view(html.constData(), static_cast<std::size_t>(html.size())))) {
        trim(*file);
    }
}

void SavedCopies::trim(const text::Text& saved) const {
    struct Copy {
        text::Text path;
        std::int64_t modifiedNs;
        std::uint64_t size;
    };
    std::vector<Copy> copies;
    for (const os::FolderEntry& entry : os::listFolder(m_folder).value_or(std::vector<os::FolderEntry>{})) {
        const text::Text path = m_folder + "\\" + entry.name;
        const std::optional<std::string> native = os::nativePath(path);
        const std::optional<os::FileStatus> status =
            native ? os::nativeFileStatus(*native) : std::optional<os::FileStatus>();
        if (!entry.isFolder && isCopyName(entry.name) && status) {
            copies.push_back({path, path == saved ? INT64_MAX : status->modifiedNs, status->size});
        }
    }
    // The newest first, the one just saved before every other.
    std::sort(copies.begin(), copies.end(),
              [](const Copy& a, const Copy& b) { return a.modifiedNs > b.modifiedNs; });
    std::uint64_t total = 0;
    for (const Copy& copy : copies) {
        total += copy.size;
        if (total > allCopies) {
            os::removeFile(copy.path);
        }
    }
}

} // namespace qiwu::platform
