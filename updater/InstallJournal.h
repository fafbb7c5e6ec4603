// Installing a unit's staged files all or nothing. Every new file of the unit lies complete and
// checked in the unit's staging folder ("<unit>\.staging\"); the install moves them into place under a
// journal in that folder, keeping each replaced file there as the previous generation, so that a run
// that dies at any point leaves a journal from which the next run makes the unit wholly old or wholly
// new.
//
// The journal, "<unit>\.staging\journal", GBK text, one item per line ending in CR LF, always replaced
// as a whole (written to a temporary file, synced, renamed, folder synced):
//   qiwu-install 1
//   state STATE
//   file EXISTED MD5 STAGED DESTINATION        (one line per file, in install order)
// STATE is "apply" (files are being moved into place), "applied" (all are in place; the previous
// generation is kept until the new program has proved to start) or "undo" (the previous generation
// is being put back). EXISTED is 1 when the destination existed before the install, else 0; MD5 the
// short MD5 of the new content; STAGED the staged file's name in the staging folder; DESTINATION the
// rest of the line, the file's path inside the unit folder. The previous generation of file number i
// (from 0) is "<i>.prev" in the staging folder.
//
// One file is installed by giving the old file its second name "<i>.prev" (a hard link; on a file
// system without links the old file is renamed) and then renaming the staged file over the old one,
// so that the destination never goes missing.
#pragma once

#include "common/os/FileSystem.h"
#include "common/text/TextOps.h"

#include <optional>
#include <string>
#include <vector>

namespace qiwu::updater {

inline constexpr std::string_view journalFileName = "journal";
// How the staged files of a download end, complete or not: the only files of the staging folder that
// outlive a run without a journal, for the next run to take up.
inline constexpr std::string_view stagedFileSuffix = ".part";
// Beside the staging folder, in the unit folder: held by a run from before it looks at the unit's
// journal until its install is committed or undone, so that two runs never work on one unit at once.
inline constexpr std::string_view installLockFileName = ".staging.lock";

struct InstallFile {
    text::Text destination; // inside the unit folder, Windows form
    text::Text stagedName;  // in the staging folder
    text::Text shortMd5;    // of the staged content
    bool existed = false;   // filled in by install
    bool operator==(const InstallFile&) const = default;
};

enum class InstallState { Apply, Applied, Undo };

struct Journal {
    InstallState state = InstallState::Apply;
    std::vector<InstallFile> files;
    bool operator==(const Journal&) const = default;
};

text::Text composeJournal(const Journal& journal);
// Nothing for a text that is not a whole journal of this form.
std::optional<Journal> parseJournal(std::string_view text);

// What became of an unfinished install found at the start of a run.
enum class Recovery { None, Completed, Undone, Failed };

// Why an install was not made.
struct InstallFailure {
    std::string reason;
    // The file of the unit (as the manifest names it) that another program holds open, when that is
    // what stopped the install: on Windows an open file cannot be replaced, and the user can close the
    // program that holds it before the next start tries again.
    std::optional<text::Text> busyFile;
};

// One unit's install. unitFolder ends in a backslash.
class UnitInstall {
public:
    explicit UnitInstall(text::Text unitFolder);

    const text::Text& unitFolder() const { return m_unitFolder; }
    // The staging folder, ending in a backslash.
    const text::Text& stagingFolder() const { return m_stagingFolder; }

    // Takes the unit's install lock (see installLockFileName); with WhileHeld::Wait, waits for another
    // run to let go of it.
    os::FileLock::Attempt lock(os::FileLock::WhileHeld whileHeld) const;

    // Moves the staged files into place under the journal; the previous generation stays until commit
    // or undo. On failure everything is put back as it was and the reason is given.
    std::optional<InstallFailure> install(std::vector<InstallFile> files);
    // True while the unit has a journal: an install is applied and not yet committed, or an undo
    // could not be finished.
    bool unfinished() const { return os::fileExists(journalPath()); }
    // The installed files stay: the previous generation, the journal and the staging folder go.
    void commit();
    // Puts the previous generation back and clears the staging folder; false when a file could not be
    // put back, in which case the journal stays for the next run to go on with.
    bool undo();
    // Finishes an install that a run left unfinished: one that was being applied is completed when
    // every file is either still staged or in place, otherwise undone; one that was applied but whose
    // program had not yet proved to start, and one that was being undone, are undone.
    Recovery recover();

private:
    text::Text journalPath() const { return m_stagingFolder + text::Text(journalFileName); }
    text::Text previousPath(std::size_t index) const;
    bool writeJournal(InstallState state);
    std::optional<InstallFailure> moveIntoPlace(std::size_t index);
    bool syncFolders() const;
    void clearStaging();

    text::Text m_unitFolder;
    text::Text m_stagingFolder;
    std::vector<InstallFile> m_files;
};

struct RecoveredInstall {
    text::Text unitFolder;
    Recovery recovery = Recovery::None;
};

// Recovers every unit of the install folder (the launcher's and each application's) that a run left
// unfinished, and tells which ones it found. A unit whose lock another run holds is that run's to
// finish, and is left alone.
std::vector<RecoveredInstall> recoverUnfinishedInstalls(const text::Text& installFolder);

// "completed", "undone" or "could not be finished", for the log.
std::string_view recoveryText(Recovery recovery);

} // namespace qiwu::updater
