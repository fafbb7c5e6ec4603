// The saved copies of the catalogue pages, shown while the maker's site cannot be reached. Only the
// catalogue's own addresses are kept: its paths on the site's host and port, one file each, named
// after the host, port and path, so a query, a fragment or the scheme never makes another copy. A copy
// is at most largestCopy bytes, and all copies in the folder together at most allCopies: after each
// save the oldest copies go until the rest fit, which also clears the copies of a site the settings
// no longer name. What is saved is the sanitized copy of the page (pageCopyScript).
#pragma once

#include "common/text/TextOps.h"
#include "platform/webpanes/PaneHome.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <optional>
#include <vector>

namespace qiwu::platform {

class SavedCopies {
public:
    // setHtml takes documents up to 2 MB and the stand-in adds its strip: room for a page as a
    // catalogue is, a few hundred kilobytes, many times over.
    static constexpr std::size_t largestCopy = 1500 * 1000;
    // The three catalogue pages of one site at their largest, with room for one more.
    static constexpr std::size_t allCopies = 4 * largestCopy;

    // folder: the Windows-form folder of the copies, made on the first save. paths: the catalogue's
    // paths on site ("/app").
    SavedCopies(text::Text folder, PaneHome site, std::vector<QString> paths);

    // Whether address is a catalogue page whose copy is kept: on the site, at one of the paths.
    bool keeps(const QUrl& address) const;
    // The copy of address's page, when it is kept and one was saved.
    std::optional<QString> read(const QUrl& address) const;
    // Saves html as the copy of address's page when it keeps that and html is no larger than
    // largestCopy; then trims the folder to allCopies.
    void save(const QUrl& address, const QByteArray& html) const;

private:
    std::optional<text::Text> fileOf(const QUrl& address) const;
    void trim(const text::Text& saved) const;

    text::Text m_folder;
    PaneHome m_site;
    std::vector<QString> m_paths;
};

} // namespace qiwu::platform
