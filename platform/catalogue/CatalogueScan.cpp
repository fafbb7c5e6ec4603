#include "platform/catalogue/CatalogueScan.h"

#include "common/os/FileSystem.h"
#include "common/os/Profile.h"

#include <optional>

namespace qiwu::platform {

void listTree(std::string_view folder, text::TextList& files) {
    const text::Text base = text::normalisePath(folder);
    // One listing serves both passes, so a folder is read from the system once even though its
    // sub-folders are walked before its files are taken.
    const std::optional<std::vector<os::FolderEntry>> entries = os::listFolder(base);
    if (!entries) {
        return;
    }
    for (const os::FolderEntry& entry : *entries) {
        // A link to a folder is not walked: a link back up the tree would never end the walk.
        if (entry.isFolder && !entry.isLink) {
            listTree(base + "\\" + entry.name, files);
        }
    }
    for (const os::FolderEntry& entry : *entries) {
        if (!entry.isFolder) {
            files.push_back(base + "\\" + entry.name);
        }
    }
}

bool isProgramPath(std::string_view path) {
    return text::textAfterMarker(path, ".", text::Occurrence::Last) == "ryx";
}

std::vector<CatalogueItem> scanCatalogue(std::string_view baseFolder) {
    if (baseFolder.empty()) {
        return {};
    }
    text::TextList files;
    listTree(std::string(baseFolder) + "\\app", files);

    std::vector<CatalogueItem> items;
    for (const text::Text& path : files) {
        if (!isProgramPath(path)) {
            continue;
        }
        CatalogueItem item;
        item.entry.folder = text::folderOf(path);
        item.entry.key = text::fileStem(path, text::Stem::Cut);
        const text::Text beside = item.entry.folder + "\\" + item.entry.key;
        item.entry.title = os::readProfileString(beside + ".dat", "ini", "bt");
        item.iconBytes = os::readFile(beside + ".gif");
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace qiwu::platform
