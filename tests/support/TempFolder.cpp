#include "tests/support/TempFolder.h"

#include "common/os/FileSystem.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace qiwu::test {

namespace {

// The UTF-8 form of a path on either system: the native form the layer under test maps from.
std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

} // namespace

TempFolder::TempFolder() {
    // A name no other test picks: create_directory fails for one that exists, and another is tried.
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && m_native.empty(); ++attempt) {
        const std::filesystem::path candidate = base / ("qiwu-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            std::filesystem::permissions(candidate,
                                         std::filesystem::perms::owner_all); // private, as mkdtemp's
            m_native = candidate;
        }
    }
    if (m_native.empty()) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    m_path = os::windowsPath(utf8Of(m_native)).value_or(text::Text{});
}

TempFolder::~TempFolder() {
    // The error_code overload reports a failed removal without throwing, as a destructor must not
    // throw.
    std::error_code ignored;
    std::filesystem::remove_all(m_native, ignored);
}

text::Text TempFolder::operator/(std::string_view name) const {
    return m_path + "\\" + std::string(name);
}

std::string readNative(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> readNativeLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    // Lines end at "\n" alone, so the "\r" of a CRLF file stays at the end of its line.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void writeNative(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace qiwu::test
