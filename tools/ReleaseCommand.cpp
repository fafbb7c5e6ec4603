#include "tools/ReleaseCommand.h"

#include "common/os/Encoding.h"
#include "common/os/FileSystem.h"
#include "common/protocol/FileDigest.h"
#include "common/protocol/InstallLayout.h"
#include "common/protocol/UpdateManifest.h"
#include "tools/CommandOptions.h"
#include "tools/UnitFolder.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <tuple>

namespace qiwu::tools {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view toolName = "qiwu-release";

struct ReleaseOptions {
    bool help = false;
    bool updaterForm = false;
    std::string versionText;
    std::string messageText;
    std::string program;
    std::vector<std::string> positional;
};

constexpr std::array<std::string_view, 1> flags = {"--updater"};
constexpr std::array<std::string_view, 3> valueOptions = {"--version-text", "--message-text", "--program"};

Checked<ReleaseOptions> parseOptions(const std::vector<std::string>& arguments) {
    CommandLine line = parseCommandLine(arguments, flags, valueOptions);
    if (!line.ok()) {
        return {{}, line.error};
    }
    ReleaseOptions options;
    options.help = line.help;
    options.positional = std::move(line.operands);
    for (auto& [name, value] : line.options) {
        if (name == "--updater") {
            options.updaterForm = true;
        } else if (name == "--version-text") {
            options.versionText = std::move(value);
        } else if (name == "--message-text") {
            options.messageText = std::move(value);
        } else {
            options.program = std::move(value);
        }
    }
    return {options, {}};
}

// A text from the command line (UTF-8) in the manifest's encoding.
Checked<text::Text> gbkOf(const std::string& utf8, std::string_view what) {
    std::optional<text::Text> gbk = os::utf8ToGbk(utf8);
    if (!gbk) {
        return {{}, "the " + std::string(what) + " is not UTF-8 or holds characters that GBK lacks"};
    }
    return {std::move(*gbk), {}};
}

// Things that are legal in a manifest but that the updater handles in a way a publisher may not expect.
std::vector<std::string> surprisesIn(const std::vector<ReleaseFile>& files) {
    std::vector<std::string> notes;
    const auto inSubFolders = std::count_if(files.begin(), files.end(), [](const ReleaseFile& file) {
        return text::find(file.path, "\\") != -1;
    });
    if (inSubFolders > 0) {
        notes.push_back(
            std::to_string(inSubFolders) +
            " file(s) lie in sub-folders; the updater writes them only where the sub-folder exists");
    }
    const text::Text emptyDigest = protocol::md5Hex({}, protocol::shortDigestLength);
    for (const ReleaseFile& file : files) {
        if (file.shortMd5 == emptyDigest) {
            notes.push_back("\"" + os::gbkToUtf8(file.path).value_or(file.path) +
                            "\" is empty; the updater never writes an empty download");
        }
    }
    return notes;
}

struct Release {
    text::Text manifest;
    std::string summary;
    std::vector<std::string> notes;
};

Checked<Release> composeFromFolder(const ReleaseOptions& options, const ReleaseTexts& texts,
                                   const std::string& baseUrl) {
    const fs::path folder = options.positional[0];
    if (options.updaterForm) {
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            return {{}, "no folder \"" + folder.string() + "\""};
        }
        const fs::path updaterFile = folder / protocol::updaterFileName;
        if (!fs::is_regular_file(updaterFile, error)) {
            return {{}, "\"" + folder.string() + "\" holds no " + std::string(protocol::updaterFileName)};
        }
        Checked<ReleaseFile> file = describeFile(updaterFile, text::Text(protocol::updaterFileName));
        if (!file.ok()) {
            return {{}, file.error};
        }
        Checked<text::Text> manifest = protocol::composeUpdaterManifest(texts, baseUrl, file.value);
        if (!manifest.ok()) {
            return {{}, manifest.error};
        }
        return {{std::move(manifest.value), "the updater's manifest", {}}, {}};
    }

    Checked<text::Text> program = gbkOf(options.program, "program name");
    if (!program.ok()) {
        return {{}, program.error};
    }
    Checked<std::vector<ReleaseFile>> files = scanUnitFolder(folder, options.positional[2]);
    if (!files.ok()) {
        return {{}, files.error};
    }
    if (files.value.empty()) {
        return {{}, "\"" + folder.string() + "\" holds no files"};
    }
    std::vector<std::string> notes = surprisesIn(files.value);
    const std::size_t count = files.value.size();
    Checked<text::Text> manifest =
        protocol::composeUnitManifest(texts, baseUrl, std::move(files.value), program.value);
    if (!manifest.ok()) {
        return {{}, manifest.error};
    }
    return {{std::move(manifest.value), std::to_string(count) + " file(s)", std::move(notes)}, {}};
}

} // namespace

std::string releaseUsage() {
    return R"(Usage: qiwu-release [options] FOLDER BASE-URL OUTPUT

Writes the update manifest of one unit: every file below FOLDER, sub-folders included, with the
short MD5 of its content and its download address, BASE-URL followed by the file's path in FOLDER.
The manifest is GBK text with CR LF line ends.

  FOLDER       the unit's files, as they are published on the server
  BASE-URL     the address at which FOLDER is served, e.g. http://127.0.0.1:8080/files/platform/
  OUTPUT       the manifest file to write, e.g. TREE/app/1.txt

Options:
  --version-text TEXT  the version that the updater shows while it fetches files
  --message-text TEXT  the message that the updater shows while it fetches files
                       (both given in UTF-8 and written in GBK)
  --program NAME       list the file NAME at the top of FOLDER under the keyword "pt", which
                       the updater writes as the unit's program. Meant for the launcher's
                       folder: the launcher is then updated under whatever name it runs as.
                       An application's program, KEY.ryx, needs no keyword: the updater
                       starts the file of that name in the application's folder.
  --updater            write the updater's own manifest instead: FOLDER must hold up.ryx,
                       whose single entry stands on one line between the block markers
  -h, --help           show this help

The updater reads the manifests from port 8080 of the update server: /app/1.txt for the
launcher, /app/KEY/1.txt for the application KEY and /app/up/1.txt for the updater.

Exit status: 0 written, 1 the folder or the output failed, 2 bad command line.
)";
}

int runReleaseTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const auto usageError = [&](const std::string& message) {
        err << toolName << ": " << message << "\n" << toolName << ": try " << toolName << " --help\n";
        return releaseBadUsage;
    };
    const auto failure = [&](const std::string& message) {
        err << toolName << ": " << message << "\n";
        return releaseFailed;
    };

    const Checked<ReleaseOptions> parsed = parseOptions(arguments);
    if (!parsed.ok()) {
        return usageError(parsed.error);
    }
    const ReleaseOptions& options = parsed.value;
    if (options.help) {
        out << releaseUsage();
        return 0;
    }
    if (options.positional.size() != 3) {
        return usageError("expected FOLDER, BASE-URL and OUTPUT, got " +
                          std::to_string(options.positional.size()) + " argument(s)");
    }
    if (options.updaterForm && !options.program.empty()) {
        return usageError("--program does not go with --updater: the updater's manifest names up.ryx");
    }

    const Checked<std::string> baseUrl = protocol::checkBaseUrl(options.positional[1]);
    if (!baseUrl.ok()) {
        return usageError(baseUrl.error);
    }
    ReleaseTexts texts;
    for (const auto& [utf8, gbk, what] : {std::tuple{&options.versionText, &texts.versionText, "version"},
                                          std::tuple{&options.messageText, &texts.messageText, "message"}}) {
        Checked<text::Text> converted = gbkOf(*utf8, std::string(what) + " text");
        if (!converted.ok()) {
            return usageError(converted.error);
        }
        if (std::string error = protocol::checkBlockText(converted.value, what); !error.empty()) {
            return usageError(error);
        }
        *gbk = std::move(converted.value);
    }
    const std::string& output = options.positional[2];
    const std::optional<text::Text> outputPath = os::windowsPath(output);
    if (!outputPath || output.empty()) {
        return usageError("the output path \"" + output + "\" has no GBK form");
    }

    const Checked<Release> release = composeFromFolder(options, texts, baseUrl.value);
    if (!release.ok()) {
        return failure(release.error);
    }
    if (!os::writeFile(*outputPath, release.value.manifest)) {
        return failure("cannot write \"" + output + "\"");
    }
    for (const std::string& note : release.value.notes) {
        err << toolName << ": note: " << note << "\n";
    }
    out << toolName << ": wrote " << output << " (" << release.value.summary << ")\n";
    return 0;
}

} // namespace qiwu::tools
