#include "updater/InstallJournal.h"

#include "common/os/FileSystem.h"
#include "common/protocol/FileDigest.h"
#include "common/protocol/InstallLayout.h"

#include <set>
#include <utility>

namespace qiwu::updater {

namespace {

constexpr std::string_view journalHeader = "qiwu-install 1";
constexpr std::string_view stateWords[] = {"apply", "applied", "undo"};

std::optional<InstallState> stateNamed(std::string_view word) {
    for (std::size_t i = 0; i < std::size(stateWords); ++i) {
        if (word == stateWords[i]) {
            return static_cast<InstallState>(i);
        }
    }
    return std::nullopt;
}

// A staged name or digest: one word, nothing that leaves the staging folder.
bool isPlainWord(std::string_view word) {
    return !word.empty() && word.find_first_of(" \\/:") == std::string_view::npos && word != "." &&
           word != "..";
}

std::optional<InstallFile> parseFileLine(std::string_view line) {
    // "file EXISTED MD5 STAGED DESTINATION"; the destination is the rest of the line.
    text::TextList words;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t space = line.find(' ', start);
        if (space == std::string_view::npos) {
            return std::nullopt;
        }
        words.emplace_back(line.substr(start, space - start));
        start = space + 1;
    }
    InstallFile file{text::Text(line.substr(start)), words[3], words[2] == "-" ? text::Text{} : words[2],
                     words[1] == "1"};
    if (words[0] != "file" || (words[1] != "0" && words[1] != "1") || !isPlainWord(file.stagedName) ||
        !protocol::isFileNameInsideUnit(file.destination) || file.destination.empty()) {
        return std::nullopt;
    }
    return file;
}

} // namespace

text::Text composeJournal(const Journal& journal) {
    text::Text text(journalHeader);
    text += "\r\nstate " + std::string(stateWords[static_cast<std::size_t>(journal.state)]) + "\r\n";
    for (const InstallFile& file : journal.files) {
        text += "file " + std::string(file.existed ? "1" : "0") + " " +
                (file.shortMd5.empty() ? text::Text("-") : file.shortMd5) + " " + file.stagedName + " " +
                file.destination + "\r\n";
    }
    return text;
}

std::optional<Journal> parseJournal(std::string_view text) {
    if (!text.ends_with("\r\n")) {
        return std::nullopt;
    }
    text::TextList lines = text::split(text.substr(0, text.size() - 2), "\r\n");
    if (lines.size() < 2 || lines[0] != journalHeader || !lines[1].starts_with("state ")) {
        return std::nullopt;
    }
    const std::optional<InstallState> state = stateNamed(std::string_view(lines[1]).substr(6));
    if (!state) {
        return std::nullopt;
    }
    Journal journal{*state, {}};
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::optional<InstallFile> file = parseFileLine(lines[i]);
        if (!file) {
            return std::nullopt;
        }
        journal.files.push_back(std::move(*file));
    }
    return journal;
}

UnitInstall::UnitInstall(text::Text unitFolder)
    : m_unitFolder(std::move(unitFolder)),
      m_stagingFolder(m_unitFolder + text::Text(protocol::stagingFolderName) + "\\") {}

os::FileLock::Attempt UnitInstall::lock(os::FileLock::WhileHeld whileHeld) const {
    return os::FileLock::acquire(m_unitFolder + text::Text(installLockFileName), whileHeld);
}

text::Text UnitInstall::previousPath(std::size_t index) const {
    return m_stagingFolder + std::to_string(index) + ".prev";
}

bool UnitInstall::writeJournal(InstallState state) {
    return os::writeFile(journalPath(), composeJournal({state, m_files}));
}

std::optional<InstallFailure> UnitInstall::moveIntoPlace(std::size_t index) {
    const InstallFile& file = m_files[index];
    const text::Text destination = m_unitFolder + file.destination;
    const auto failure = [&file](std::string_view step) {
        const bool busy = os::lastErrorIsBusy();
        return InstallFailure{std::string(step) + " " + file.destination + ": " + os::lastErrorText(),
                              busy ? std::optional<text::Text>(file.destination) : std::nullopt};
    };
    // A file system without hard links has the old file moved aside instead: the destination is then
    // missing for a moment, which the journal covers as well.
    if (file.existed && !os::fileExists(previousPath(index)) &&
        !os::linkFile(destination, previousPath(index)) &&
        !os::renameFile(destination, previousPath(index))) {
        return failure("keeping");
    }
    protocol::makeFolders(text::folderOf(destination));
    if (!os::renameFile(m_stagingFolder + file.stagedName, destination)) {
        return failure("installing");
    }
    return std::nullopt;
}

bool UnitInstall::syncFolders() const {
    std::set<text::Text> folders{text::folderOf(m_stagingFolder)};
    for (const InstallFile& file : m_files) {
        folders.insert(text::folderOf(m_unitFolder + file.destination));
    }
    bool synced = true;
    for (const text::Text& folder : folders) {
        // A new sub-folder that an undone install never made holds nothing to sync.
        synced = (!os::fileExists(folder) || os::syncFolder(folder)) && synced;
    }
    return synced;
}

std::optional<InstallFailure> UnitInstall::install(std::vector<InstallFile> files) {
    m_files = std::move(files);
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        m_files[i].existed = os::fileExists(m_unitFolder + m_files[i].destination);
        // A previous file that an earlier commit did not get to remove is no previous file of this
        // install.
        os::removeFile(previousPath(i));
    }
    if (!writeJournal(InstallState::Apply)) {
        InstallFailure failure{"writing the journal: " + os::lastErrorText(), std::nullopt};
        os::removeFile(journalPath());
        return failure;
    }
    std::optional<InstallFailure> failure;
    for (std::size_t i = 0; i < m_files.size() && !failure; ++i) {
        failure = moveIntoPlace(i);
    }
    if (!failure && !syncFolders()) {
        failure = InstallFailure{"syncing: " + os::lastErrorText(), std::nullopt};
    }
    if (!failure && !writeJournal(InstallState::Applied)) {
        failure = InstallFailure{"writing the journal: " + os::lastErrorText(), std::nullopt};
    }
    if (failure) {
        undo();
    }
    return failure;
}

void UnitInstall::clearStaging() {
    const std::optional<std::vector<os::FolderEntry>> entries = os::listFolder(m_stagingFolder);
    for (const os::FolderEntry& entry : entries.value_or(std::vector<os::FolderEntry>{})) {
        if (!entry.isFolder && entry.name != journalFileName) {
            os::removeFile(m_stagingFolder + entry.name);
        }
    }
    // After an undo the journal goes last: until then a run that dies here still knows what the unit
    // is.
    os::removeFile(journalPath());
    os::removeFolder(m_stagingFolder);
}

void UnitInstall::commit() {
    // The journal goes first, and for good before anything else: once any previous file has gone, the
    // install can no longer be undone, and a journal that came back after a power cut would have the
    // next run try.
    if (os::removeFile(journalPath()) && os::syncFolder(m_stagingFolder)) {
        clearStaging();
    }
}

bool UnitInstall::undo() {
    // Best effort: should the state not be written, the journal still says "apply", and the next run
    // finds files that are neither staged nor new and undoes the install as well.
    writeJournal(InstallState::Undo);
    bool restored = true;
    for (std::size_t i = m_files.size(); i-- > 0;) {
        const InstallFile& file = m_files[i];
        const text::Text destination = m_unitFolder + file.destination;
        if (os::fileExists(m_stagingFolder + file.stagedName) && os::fileExists(destination)) {
            // Never replaced: the file in place is the one the install began with. Its previous name
            // is a second link to it, which goes if it can; where another program holds the file
            // (Windows) it cannot, and must not be renamed over the file either, which would fail.
            os::removeFile(previousPath(i));
        } else if (os::fileExists(previousPath(i))) {
            restored = os::renameFile(previousPath(i), destination) && restored;
        } else if (!file.existed) {
            restored = os::removeFile(destination) && restored;
        }
    }
    if (!restored || !syncFolders()) {
        return false;
    }
    clearStaging();
    return true;
}

Recovery UnitInstall::recover() {
    if (!os::fileExists(journalPath())) {
        // A commit that died after its journal had gone leaves previous files that nothing needs, and
        // a run that died while it replaced the journal its temporary file; parts of downloads stay
        // for the next run to take up.
        const std::optional<std::vector<os::FolderEntry>> entries = os::listFolder(m_stagingFolder);
        for (const os::FolderEntry& entry : entries.value_or(std::vector<os::FolderEntry>{})) {
            if (!entry.isFolder && !entry.name.ends_with(stagedFileSuffix)) {
                os::removeFile(m_stagingFolder + entry.name);
            }
        }
        if (entries) {
            os::removeFolder(m_stagingFolder);
        }
        return Recovery::None;
    }
    const std::optional<Journal> journal = parseJournal(os::readFile(journalPath()));
    if (!journal) {
        // Never written half (it is replaced as a whole), so not ours: nothing can be done with it.
        os::removeFile(journalPath());
        return Recovery::Failed;
    }
    m_files = journal->files;
    switch (journal->state) {
    case InstallState::Applied:
        // The run died while the new program was being watched, or while it was being rolled back:
        // it never proved to start. The run that recovers installs the release afresh, unless it
        // is the one that failed.
    case InstallState::Undo:
        return undo() ? Recovery::Undone : Recovery::Failed;
    case InstallState::Apply:
        break;
    }
    bool complete = true;
    for (const InstallFile& file : m_files) {
        complete = complete && (os::fileExists(m_stagingFolder + file.stagedName) ||
                                protocol::fileMd5Hex(m_unitFolder + file.destination,
                                                     protocol::shortDigestLength) == file.shortMd5);
    }
    if (complete) {
        bool moved = true;
        for (std::size_t i = 0; i < m_files.size() && moved; ++i) {
            // A file no longer staged is in place already.
            if (os::fileExists(m_stagingFolder + m_files[i].stagedName)) {
                moved = !moveIntoPlace(i).has_value();
            }
        }
        if (moved && syncFolders()) {
            commit();
            return Recovery::Completed;
        }
    }
    return undo() ? Recovery::Undone : Recovery::Failed;
}

std::string_view recoveryText(Recovery recovery) {
    static constexpr std::string_view texts[] = {"", "completed", "undone", "could not be finished"};
    return texts[static_cast<std::size_t>(recovery)];
}

std::vector<RecoveredInstall> recoverUnfinishedInstalls(const text::Text& installFolder) {
    std::vector<text::Text> units{installFolder + "\\"};
    const text::Text applications =
        installFolder + "\\" + text::Text(protocol::applicationsFolderName) + "\\";
    for (const os::FolderEntry& entry :
         os::listFolder(applications).value_or(std::vector<os::FolderEntry>{})) {
        if (entry.isFolder && !entry.isLink) {
            units.push_back(applications + entry.name + "\\");
        }
    }
    std::vector<RecoveredInstall> found;
    for (const text::Text& unit : units) {
        UnitInstall install(unit);
        if (!os::fileExists(install.stagingFolder())) {
            continue;
        }
        // Without a lock file (a read-only folder, say) the unit is recovered all the same.
        const os::FileLock::Attempt held = install.lock(os::FileLock::WhileHeld::GiveUp);
        if (held.busy) {
            continue;
        }
        const Recovery recovery = install.recover();
        if (recovery != Recovery::None) {
            found.push_back({unit, recovery});
        }
    }
    return found;
}

} // namespace qiwu::updater
