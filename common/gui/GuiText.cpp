#include "common/gui/GuiText.h"

#include "common/os/Encoding.h"

namespace qiwu::gui {

QString fromGbk(std::string_view gbk) {
    if (const auto utf8 = os::gbkToUtf8(gbk)) {
        return QString::fromUtf8(utf8->data(), static_cast<qsizetype>(utf8->size()));
    }
    // Invalid as a whole: convert character by character so that the good parts survive.
    QString result;
    std::size_t i = 0;
    while (i < gbk.size()) {
        const std::size_t width = text::characterLength(gbk, i);
        const auto piece = os::gbkToUtf8(gbk.substr(i, width));
        result += piece ? QString::fromUtf8(piece->data(), static_cast<qsizetype>(piece->size()))
                        : QString(QChar::ReplacementCharacter);
        i += width;
    }
    return result;
}

text::Text toGbk(const QString& string) {
    const QByteArray whole = string.toUtf8();
    if (const auto gbk =
            os::utf8ToGbk(std::string_view(whole.constData(), static_cast<std::size_t>(whole.size())))) {
        return *gbk;
    }
    // Some character has no GBK form: convert one character (one or two UTF-16 units) at a time.
    text::Text result;
    qsizetype i = 0;
    while (i < string.size()) {
        const qsizetype width =
            string.at(i).isHighSurrogate() && i + 1 < string.size() && string.at(i + 1).isLowSurrogate() ? 2
                                                                                                         : 1;
        const QByteArray utf8 = string.mid(i, width).toUtf8();
        const auto gbk =
            os::utf8ToGbk(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        result += gbk && !gbk->empty() ? *gbk : text::Text("?");
        i += width;
    }
    return result;
}

} // namespace qiwu::gui
