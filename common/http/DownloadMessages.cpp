#include "common/http/DownloadMessages.h"

#include "common/os/Encoding.h"

#include <iostream>
#include <string>

namespace qiwu::http {

namespace {

// The file a download address names: its last path piece, or the whole address when it has none.
std::string_view fileNameOf(std::string_view url) {
    const std::size_t query = url.find_first_of("?#");
    const std::string_view path = url.substr(0, query);
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name.empty() ? url : name;
}

// before, the file's name and after; the two texts are UTF-8 here and GBK in the result.
text::Text aboutFile(const char* before, std::string_view url, const std::string& after) {
    return os::utf8ToGbk(before).value_or("") + text::Text(fileNameOf(url)) +
           os::utf8ToGbk(after).value_or("");
}

const std::string tryAgainLater = "请检查网络连接后重新打开本程序；如仍然失败，请联系客服。";

} // namespace

text::Text connectionErrorMessage(std::string_view url) {
    return aboutFile("网络连接失败，文件 ", url, " 没有下载。\n请检查本机的网络设置后重新打开本程序。");
}

text::Text unreachableMessage(std::string_view url) {
    return aboutFile("无法连接到服务器，文件 ", url, " 下载失败。\n" + tryAgainLater);
}

text::Text unservedFileMessage(std::string_view url, int status) {
    return aboutFile("服务器没有提供文件 ", url,
                     "（状态 " + std::to_string(status) +
                         "），下载失败。\n请稍后重新打开本程序；如仍然失败，请联系客服。");
}

text::Text tooLargeMessage(std::string_view url, std::uint64_t maxBytes) {
    return aboutFile("文件 ", url,
                     " 超过了允许下载的大小（最多 " + std::to_string(maxBytes) +
                         " 字节），没有下载。\n请联系客服。");
}

void writeToStandardError(const text::Text& message) {
    std::cerr << os::gbkToUtf8(message).value_or(message) << '\n';
}

} // namespace qiwu::http
