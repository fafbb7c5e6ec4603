#include "common/gui/InstallFolder.h"

#include "SettingsDefaults.h"
#include "common/gui/MessageBoxes.h"
#include "common/gui/UiLanguage.h"
#include "common/os/InstallFolder.h"

#include <QApplication>

namespace qiwu::gui {

bool enterInstallFolder(int& argc, char** argv) {
    const std::optional<os::FolderRefusal> refusal = os::enterInstallFolder();
    if (!refusal) {
        return true;
    }
    const QApplication application(argc, argv);
    // The settings file lies in the folder that could not be entered: the built-in language it is.
    useUiLanguage(state::compiled::locale);
    ScreenMessageBoxes().show({QString::fromUtf8(refusal->message.data(), qsizetype(refusal->message.size())),
                               QString::fromUtf8(refusal->title.data(), qsizetype(refusal->title.size())),
                               BoxIcon::Critical, BoxButtons::Ok});
    return false;
}

} // namespace qiwu::gui
