#include "common/http/DownloadMessages.h"

#include "common/os/Encoding.h"

#include <iostream>

namespace qiwu::http {

const text::Text& connectionErrorMessage() {
    static const text::Text message = os::utf8ToGbk("连接错误!").value_or("");
    return message;
}

const text::Text& cannotOpenUrlMessage() {
    static const text::Text message = os::utf8ToGbk("不能打开该URL!").value_or("");
    return message;
}

void writeToStandardError(const text::Text& message) {
    std::cerr << os::gbkToUtf8(message).value_or(message) << '\n';
}

} // namespace qiwu::http
