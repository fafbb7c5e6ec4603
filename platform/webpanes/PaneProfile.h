// The browser profile every pane of the launcher shares: pages and their HTTP cache kept on disk in
// the install folder, Qt's language for the Accept-Language header, and no error pages of the engine's
// own (the panes show their own in the programs' language, see PaneLoader). The profile is made on
// first use only: a launcher that hands over to the updater or to a running copy and ends at once
// never starts the engine's disk storage.
#pragma once

#include "common/protocol/InstallLayout.h"
#include "common/text/TextOps.h"

#include <memory>

class QWebEngineProfile;

namespace qiwu::platform {

// The name of the folder beside the programs that holds the panes' cache and saved pages.
inline constexpr const char* paneDataFolderName = protocol::paneDataFolderName.data();

class PaneProfile {
public:
    // folder: the Windows-form folder that holds the profile's data; nothing is made yet.
    explicit PaneProfile(text::Text folder);
    // Must outlive every page made with the profile.
    ~PaneProfile();
    PaneProfile(const PaneProfile&) = delete;
    PaneProfile& operator=(const PaneProfile&) = delete;

    // The profile, made on the first call.
    QWebEngineProfile& profile();
    // The Windows-form folder of the profile's data.
    const text::Text& folder() const { return m_folder; }

private:
    text::Text m_folder;
    std::unique_ptr<QWebEngineProfile> m_profile;
};

} // namespace qiwu::platform
