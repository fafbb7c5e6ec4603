// The browser profile every pane of the launcher shares: the pages' storage kept on disk in the install
// folder, Qt's language for the Accept-Language header, and no error pages of the engine's own (the
// panes show their own in the programs' language, see PaneLoader). The HTTP cache is kept in memory
// only: the maker's site is reached over plain HTTP, where whoever sits on the network can answer in
// the site's name, and an answer cached on disk for as long as it asks would come back in every later
// run. The panes get by without the site through their saved copies (SavedCopies), not through the
// cache. The profile is made on first use only: a launcher that hands over to the updater or to a
// running copy and ends at once never starts the engine's disk storage.
#pragma once

#include "common/protocol/InstallLayout.h"
#include "common/text/TextOps.h"

#include <memory>

class QWebEngineProfile;

namespace qiwu::platform {

// The name of the folder beside the programs that holds the panes' storage and saved copies.
inline constexpr const char* paneDataFolderName = protocol::paneDataFolderName.data();
// The folder of the saved copies inside it.
inline constexpr const char* savedCopiesFolderName = "copies";

class PaneProfile {
public:
    // folder: the Windows-form folder that holds the profile's data; nothing is made yet.
    explicit PaneProfile(text::Text folder);
    // Must outlive every page made with the profile.
    ~PaneProfile();
    PaneProfile(const PaneProfile&) = delete;
    PaneProfile& operator=(const PaneProfile&) = delete;

    // The profile, made on the first call. What earlier versions kept in the folder and this one must
    // not use goes first: the disk cache, and the saved copies made before they were sanitized.
    QWebEngineProfile& profile();
    // The Windows-form folder of the profile's data.
    const text::Text& folder() const { return m_folder; }

private:
    text::Text m_folder;
    std::unique_ptr<QWebEngineProfile> m_profile;
};

} // namespace qiwu::platform
