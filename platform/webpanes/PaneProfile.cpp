#include "platform/webpanes/PaneProfile.h"

#include "common/os/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace qiwu::platform {

PaneProfile::PaneProfile(text::Text folder) : m_folder(std::move(folder)) {}

PaneProfile::~PaneProfile() = default;

QWebEngineProfile& PaneProfile::profile() {
    if (m_profile) {
        return *m_profile;
    }
    // A named profile keeps its data on disk; an unnamed one would keep it in memory only.
    m_profile = std::make_unique<QWebEngineProfile>(QStringLiteral("panes"));
    if (const std::optional<std::string> native = os::nativePath(m_folder)) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(*native));
        for (const char* earlier : {"cache", "pages"}) {
            QDir(path + QLatin1Char('/') + QLatin1String(earlier)).removeRecursively();
        }
        m_profile->setPersistentStoragePath(path);
        // Kept inside the folder, though the memory cache writes nothing there.
        m_profile->setCachePath(path + QStringLiteral("/cache"));
    }
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    // The language the programs were given ("zh_CN" gives "zh-CN").
    m_profile->setHttpAcceptLanguage(QLocale().name().replace(QLatin1Char('_'), QLatin1Char('-')));
    m_profile->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    return *m_profile;
}

} // namespace qiwu::platform
