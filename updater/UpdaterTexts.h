// The words of the updater's window and boxes (UTF-8), one set for the window of either edition.
#pragma once

#include "updater/UpdateView.h"

#include <string>
#include <string_view>

namespace qiwu::updater::texts {

inline constexpr std::string_view windowTitle = "正在进行软件更新，请勿关闭";
inline constexpr std::string_view groupCaption = "更新";
inline constexpr std::string_view fileCaption = "文件名:";
inline constexpr std::string_view versionCaption = "版本号:";
inline constexpr std::string_view digestCaption = "MD5:";
// The full-width colon is deliberate: the digest label has always been written that way while a file
// is fetched.
inline constexpr std::string_view digestCaptionWhileFetching = "MD5：";
// Put before the reason of a refused update and of an install that failed.
inline constexpr std::string_view refusalPrefix = "已拒绝更新：";
inline constexpr std::string_view failurePrefix = "更新未安装：";

// The line of a step in the progress text box, without its line end.
constexpr std::string_view stepLine(RunStep step) {
    switch (step) {
    case RunStep::Initialising:
        return "正在初始化更新数据，请稍候...";
    case RunStep::Analysing:
        return "正在分析更新数据，请稍候...";
    case RunStep::Updating:
        return "正在更新数据，请稍候...";
    }
    return {};
}

struct BoxText {
    std::string_view message;
    std::string_view title;
};

// Asked to close while it works; the window refuses.
inline constexpr BoxText refusedClose{"正在更新文件，更新后自动关闭", "得示"};
inline constexpr BoxText rolledBack{"新版本启动失败，已恢复上一版本", "更新"};
inline constexpr BoxText unitBroken{"程序文件的更新没有完成，也未能恢复上一版本，程序没有启动。\n"
                                    "请检查磁盘空间和文件权限后重新打开本程序；如仍然失败，请联系客服。",
                                    "更新"};
// The unit's file fileName (UTF-8) is held open by another program, so nothing was installed.
inline std::string fileBusyMessage(std::string_view fileName) {
    return "文件“" + std::string(fileName) +
           "”正被其他程序使用，这次没有更新。\n请关闭使用它的程序；下次启动时会再次更新。";
}
inline constexpr std::string_view fileBusyTitle = "更新";
// The title of a download failure's box, whose message comes from the download.
inline constexpr std::string_view downloadFailureTitle = "错误";

} // namespace qiwu::updater::texts
