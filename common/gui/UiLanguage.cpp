#include "common/gui/UiLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qiwu::gui {

namespace {

// Installs the catalogue file (without ".qm") of folder; false when there is none.
bool installTranslation(const QString& file, const QString& folder) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(file, folder) && QCoreApplication::installTranslator(translator)) {
        return true;
    }
    delete translator;
    return false;
}

} // namespace

bool useUiLanguage(const text::Text& locale) {
    const QString name = QString::fromLatin1(locale.data(), static_cast<qsizetype>(locale.size()));
    QLocale::setDefault(QLocale(name));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The base catalogue holds the buttons and dialogs; the browser engine's holds the panes' menus.
    const bool baseLoaded = installTranslation(QStringLiteral("qtbase_") + name, folder);
    installTranslation(QStringLiteral("qtwebengine_") + name, folder);
    return baseLoaded;
}

} // namespace qiwu::gui
