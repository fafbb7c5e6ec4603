// Folders and whole files. Paths are Windows-form GBK texts ("\home\u\app\notes.ryx"); they are mapped
// to native paths only at the system call, and what the system reports is mapped back.
#pragma once

#include "common/text/TextOps.h"

#include <optional>
#include <vector>

namespace qiwu::os {

// The native UTF-8 path of a Windows-form path ("\" to "/", GBK to UTF-8); nullopt for a path that
// is not valid GBK.
std::optional<std::string> nativePath(std::string_view windowsPath);
// The Windows-form GBK path of a native one; nullopt when a name has no GBK form.
std::optional<text::Text> windowsPath(std::string_view nativePath);

// The current folder, empty when it cannot be read.
text::Text currentFolder();
bool setCurrentFolder(std::string_view folder);
// The running program's full path, its folder and its file name (empty when unknown).
text::Text programPath();
text::Text programFolder();
text::Text programFileName();
// Makes the program's own folder the current folder, as every start of our programs does first.
bool enterProgramFolder();

// True when a file or folder of exactly that name exists.
bool fileExists(std::string_view path);
// The whole content of a regular file; empty when the file cannot be read or is no regular file.
text::Bytes readFile(std::string_view path);
// Replaces the file as a whole: the bytes go to a temporary file in the same folder, which is then
// renamed over the old one, so a crash or kill never leaves a half-written file. An existing file's
// permissions are kept; content that is an ELF executable or starts with "#!" gets execute
// permission, so that downloaded programs run.
bool writeFile(std::string_view path, std::string_view bytes);
// Creates one folder; true when it exists afterwards.
bool createFolder(std::string_view path);

struct FolderEntry {
    text::Text name;
    bool isFolder = false; // a folder, or a link to one
    bool isLink = false;   // a symbolic link: walks of a tree must not follow it, or a loop never ends
    friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};
// The entries of a folder in the order the system lists them, without "." and ".."; nullopt when the
// folder cannot be listed. A name that has no GBK form is left out, as no path could name it; a link
// to a folder counts as a folder.
std::optional<std::vector<FolderEntry>> listFolder(std::string_view folder);

} // namespace qiwu::os
