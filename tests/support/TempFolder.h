// A fresh folder under the system's temporary folder, removed with everything in it at the end of
// the test.
#pragma once

#include "common/text/TextOps.h"

#include <filesystem>
#include <vector>

namespace qiwu::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder as the programs see it (Windows form) and as the system sees it.
    const text::Text& path() const { return m_path; }
    const std::filesystem::path& native() const { return m_native; }
    // The Windows-form path of a name inside the folder.
    text::Text operator/(std::string_view name) const;

private:
    std::filesystem::path m_native;
    text::Text m_path;
};

// The whole content of a native file, for assertions that must not go through the code under test.
std::string readNative(const std::filesystem::path& file);
// Its lines, without their ends; none for a missing file.
std::vector<std::string> readNativeLines(const std::filesystem::path& file);
void writeNative(const std::filesystem::path& file, std::string_view bytes);

} // namespace qiwu::test
