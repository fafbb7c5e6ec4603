#include "common/os/Encoding.h"

#include "common/os/UniqueHandle.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <memory>
#include <type_traits>

namespace qiwu::os {

namespace {

using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, ReleasedBy<iconv_close>>;

// A converter between two charsets; empty when the system cannot convert between them.
IconvHandle openConverter(const char* to, const char* from) {
    const iconv_t handle = iconv_open(to, from);
    return IconvHandle(handle == reinterpret_cast<iconv_t>(-1) ? nullptr : handle);
}

// The whole input converted; nullopt at the first byte sequence that has no conversion, and for an
// input that ends inside a character.
std::optional<std::string> convert(const IconvHandle& converter, std::string_view input) {
    if (!converter) {
        return std::nullopt;
    }
    // Back to the initial state, in case an earlier conversion stopped half-way.
    iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
    // GBK to UTF-8 grows at most 3 bytes for 2 (one for one in ASCII, 3 for the single byte 0x80);
    // UTF-8 to GBK never grows. Twice the input plus a little is enough in both directions; the loop
    // below still grows the buffer should a charset surprise us.
    std::string output(input.size() * 2 + 16, '\0');
    // iconv's interface is not const-correct: it never writes through the input pointer.
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t used = 0;
    while (true) {
        char* out = output.data() + used;
        std::size_t outLeft = output.size() - used;
        const std::size_t result = iconv(converter.get(), &in, &inLeft, &out, &outLeft);
        used = output.size() - outLeft;
        if (result != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno != E2BIG) {
            return std::nullopt; // EILSEQ: no conversion; EINVAL: cut off inside a character
        }
        output.resize(output.size() * 2);
    }
    output.resize(used);
    return output;
}

enum class Direction { GbkToUtf8, Utf8ToGbk };

// One converter per thread and direction: an iconv_t keeps shift state between calls, so it must not
// be shared between threads, and opening one on every call would be slow. glibc's "GBK" is the
// two-byte code page the programs' texts use; GB18030 would also accept four-byte sequences that no
// Windows-form text holds.
const IconvHandle& converter(Direction direction) {
    if (direction == Direction::GbkToUtf8) {
        thread_local const IconvHandle gbkToUtf8Converter = openConverter("UTF-8", "GBK");
        return gbkToUtf8Converter;
    }
    thread_local const IconvHandle utf8ToGbkConverter = openConverter("GBK", "UTF-8");
    return utf8ToGbkConverter;
}

bool isAscii(std::string_view bytes) {
    return std::none_of(bytes.begin(), bytes.end(),
                        [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; });
}

} // namespace

std::optional<std::string> gbkToUtf8(std::string_view gbk) {
    // ASCII is the same in both encodings, and paths and keys are mostly ASCII.
    if (isAscii(gbk)) {
        return std::string(gbk);
    }
    return convert(converter(Direction::GbkToUtf8), gbk);
}

std::optional<text::Text> utf8ToGbk(std::string_view utf8) {
    if (isAscii(utf8)) {
        return text::Text(utf8);
    }
    return convert(converter(Direction::Utf8ToGbk), utf8);
}

} // namespace qiwu::os
