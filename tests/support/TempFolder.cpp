/*
 * Gives each test a folder of its own, known by a native path for the file helpers and by a
 * Windows-form path for the programs. The helpers below it use plain streams on native paths, and
 * a file that cannot be opened reads as empty.
 */
#include "tests/support/TempFolder.h"

#include "common/os/FileSystem.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qiwu::test {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qiwu-test-XXXXXX").string();
    // mkdtemp creates the folder and writes its unique name over the six X's in place, so pattern
    // must be a writable string.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    m_native = pattern;
    m_path = os::windowsPath(pattern).value_or(text::Text{});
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
