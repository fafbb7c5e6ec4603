#include "updater/UpdateRun.h"

#include "common/http/RangedDownload.h"
#include "common/os/Encoding.h"
#include "common/os/FileSystem.h"
#include "common/os/Process.h"
#include "common/protocol/UpdateAddress.h"
#include "common/text/CommandLine.h"
#include "updater/FileDigest.h"
#include "updater/UpdateManifest.h"

#include <algorithm>

namespace qiwu::updater {

namespace {

// The user-visible texts, written in UTF-8 here and converted once.
struct Texts {
    text::Text initialising = os::utf8ToGbk("正在初始化更新数据，请稍候...\r\n").value_or("");
    text::Text analysing = os::utf8ToGbk("正在分析更新数据，请稍候...\r\n").value_or("");
    text::Text updating = os::utf8ToGbk("正在更新数据，请稍候...\r\n").value_or("");
    text::Text fileLabel = os::utf8ToGbk("文件名:").value_or("");
    text::Text versionLabel = os::utf8ToGbk("版本号:").value_or("");
    // The full-width colon here is deliberate: the digest label has always been written that way.
    text::Text digestLabel = os::utf8ToGbk("MD5：").value_or("");
};

const Texts& texts() {
    static const Texts all;
    return all;
}

// Checks on the UTF-8 form, where a backslash or slash byte is always a separator; in GBK it may be
// the second byte of a character.
std::optional<std::string> utf8Of(std::string_view gbkText) {
    if (gbkText.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return os::gbkToUtf8(gbkText);
}

bool hasParentPiece(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of("\\/", start), path.size());
        if (path.substr(start, end - start) == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool differsFrom(std::string_view content, const text::Text& shortMd5) {
    return md5Hex(content, shortDigestLength) != shortMd5;
}

// The file is digested as it is read, so an install of large files is checked without holding any
// of them in memory whole.
bool fileDiffersFrom(std::string_view path, const text::Text& shortMd5) {
    return fileMd5Hex(path, shortDigestLength) != shortMd5;
}

} // namespace

UpdateTarget updateTargetFor(std::string_view currentFolder, std::string_view runTarget,
                             std::string_view programName) {
    const text::Text folder(currentFolder);
    if (runTarget == launcherTarget) {
        return {folder + "\\", folder + "\\" + text::Text(programName)};
    }
    const text::Text key(runTarget);
    const text::Text base = folder + "\\app\\" + key + "\\";
    return {base, base + key + ".ryx"};
}

bool isPlainProgramName(std::string_view programName) {
    const auto utf8 = utf8Of(programName);
    if (!utf8) {
        return false;
    }
    const bool control = std::any_of(utf8->begin(), utf8->end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    return !control && utf8->find_first_of("\\/:\"") == std::string::npos &&
           utf8->find("..") == std::string::npos;
}

bool isFileNameInsideUnit(std::string_view fileName) {
    const auto utf8 = utf8Of(fileName);
    if (!utf8) {
        return false;
    }
    if (!utf8->empty() && (utf8->front() == '\\' || utf8->front() == '/')) {
        return false;
    }
    return utf8->find(':') == std::string::npos && !hasParentPiece(*utf8);
}

void makeFolders(std::string_view path) {
    const text::Text normalised = text::normalisePath(path);
    const text::TextList pieces = text::split(normalised, "\\");
    if (pieces.empty()) {
        os::createFolder(normalised);
        return;
    }
    text::Text prefix = pieces.front() + "\\";
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        os::createFolder(prefix + pieces[i]);
        prefix += pieces[i] + "\\";
    }
}

RunResult runUpdate(const RunServices& services) {
    UpdateView& view = services.view;
    view.appendProgressText(texts().initialising);
    // Read once: the address, the folders and the program below must all come from the one value that
    // was checked. A request that fails the check writes nothing, not even the "app" folder.
    const text::Text runTarget = services.store.getRunTarget();
    if (!protocol::isApplicationKey(runTarget)) {
        return {};
    }
    // The launcher's program name comes from the same shared file: it must name a file in the install
    // folder, or the launcher's download could be written, and a program started, anywhere.
    const text::Text programName =
        runTarget == launcherTarget ? services.store.getProgramName() : text::Text{};
    if (!isPlainProgramName(programName)) {
        return {};
    }
    const text::Text folder = os::currentFolder();
    makeFolders(folder + "\\app");
    const text::Bytes body =
        services.transport.fetchPage(protocol::manifestAddress(services.updateHost, runTarget));
    view.appendProgressText(texts().analysing);
    const UpdateManifest manifest = parseManifest(body);
    const UpdateTarget target = updateTargetFor(folder, runTarget, programName);
    view.appendProgressText(texts().updating);

    const http::ProgressCallback showProgress = [&view](std::int32_t contentLength, std::int32_t received,
                                                        std::int32_t elapsedMs, std::int32_t sinceStart) {
        view.setProgress(http::progressPosition(contentLength, received, elapsedMs, sinceStart));
    };
    http::DownloadServices downloadServices;
    downloadServices.notify = [&view](const text::Text& message) { view.notify(message); };

    for (const ManifestEntry& entry : manifest.entries) {
        text::Text destination;
        bool fetch = false;
        if (isProgramKeyword(entry.fileName)) {
            destination = target.programPath;
            fetch = !entry.shortMd5.empty() && !entry.downloadUrl.empty() &&
                    fileDiffersFrom(destination, entry.shortMd5);
        } else {
            // A name from the network must never lead a write out of the unit's folder.
            if (!isFileNameInsideUnit(entry.fileName)) {
                continue;
            }
            destination = target.baseFolder + entry.fileName;
            if (os::fileExists(destination)) {
                fetch = !entry.shortMd5.empty() && !entry.downloadUrl.empty() &&
                        fileDiffersFrom(destination, entry.shortMd5);
            } else {
                fetch = !entry.downloadUrl.empty();
            }
        }
        if (!fetch) {
            continue;
        }
        view.setFileLabel(texts().fileLabel + entry.fileName);
        view.setVersionLabel(texts().versionLabel + manifest.versionText);
        view.setDigestLabel(texts().digestLabel + entry.shortMd5);
        view.replaceProgressText(manifest.messageText);
        const text::Bytes content =
            services.transport.download(entry.downloadUrl, showProgress, downloadServices);
        // Also for "pt", which leaves an empty "app\pt" folder behind: the launcher has always done so.
        makeFolders(folder + "\\app\\" + runTarget);
        if (!content.empty() && (entry.shortMd5.empty() || !differsFrom(content, entry.shortMd5))) {
            // Atomic replacement: a program that is killed here leaves the old file, never half a new one.
            os::writeFile(destination, content);
        }
    }

    RunResult result;
    result.commandLine = text::composeCommandLine(target.programPath, "-ryx");
    result.started = services.startProgram ? services.startProgram(result.commandLine)
                                           : os::startProgram(result.commandLine);
    return result;
}

} // namespace qiwu::updater
