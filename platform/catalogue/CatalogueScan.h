// The installed applications as the files under the "\app" folder show them: which program files
// there are, under which key, with which title and icon bytes. No widgets here, so the whole scan can
// be checked on folders a test makes.
#pragma once

#include "common/text/TextOps.h"

#include <string_view>
#include <vector>

namespace qiwu::platform {

// One installed application, found by its program file.
struct AppEntry {
    // Value of key "bt" in section "ini" of key + ".dat" beside the program file; empty when missing.
    text::Text title;
    // The program file's name up to its first "."; it names the application everywhere.
    text::Text key;
    // The folder that holds the program file, without a trailing backslash.
    text::Text folder;
    friend bool operator==(const AppEntry&, const AppEntry&) = default;
};

// An application together with the whole content of key + ".gif" beside it (empty when unreadable);
// whether those bytes make a picture is for the view to find out.
struct CatalogueItem {
    AppEntry entry;
    text::Bytes iconBytes;
};

// Appends every file below folder, at any depth, as a full path. Each folder's sub-folders come first,
// each with its whole subtree, then the folder's own files (hidden ones included), both in the order
// the system lists them; nothing is sorted. A folder that cannot be listed adds nothing.
void listTree(std::string_view folder, text::TextList& files);

// True when the text after the last "." of the whole path is exactly "ryx": notes.ryx and
// notes.beta.ryx are program files; notes.RYX, notes.ryx.old and a file inside a folder named old.ryx
// are not.
bool isProgramPath(std::string_view path);

// The applications under baseFolder + "\app", one per program file, in the order listTree gives. An
// empty baseFolder (the current folder could not be read) gives none rather than the system's "\app".
std::vector<CatalogueItem> scanCatalogue(std::string_view baseFolder);

} // namespace qiwu::platform
