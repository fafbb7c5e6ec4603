#include "common/os/Encoding.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <utility>

namespace qiwu::os {

namespace {

// Owns one iconv_t. An iconv_t keeps shift state between calls, so a converter must not be shared
// between threads; each thread keeps its own (see converter below).
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : m_handle(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid())
            iconv_close(m_handle);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    IconvHandle(IconvHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, invalidHandle())) {}
    IconvHandle& operator=(IconvHandle&& other) noexcept {
        std::swap(m_handle, other.m_handle);
        return *this;
    }

    bool valid() const { return m_handle != invalidHandle(); }

    // The whole input converted; nullopt at the first byte sequence that has no conversion, and for
    // an input that ends inside a character.
    std::optional<std::string> convert(std::string_view input) const {
        if (!valid())
            return std::nullopt;
        // Back to the initial state, in case an earlier conversion stopped half-way.
        iconv(m_handle, nullptr, nullptr, nullptr, nullptr);
        // GBK to UTF-8 grows at most 3 bytes for 2 (one for one in ASCII, 3 for the single byte
        // 0x80); UTF-8 to GBK never grows. Twice the input plus a little is enough in both
        // directions; the loop below still grows the buffer should a charset surprise us.
        std::string output(input.size() * 2 + 16, '\0');
        // iconv's interface is not const-correct: it never writes through the input pointer.
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        std::size_t used = 0;
        while (true) {
            char* out = output.data() + used;
            std::size_t outLeft = output.size() - used;
            const std::size_t result = iconv(m_handle, &in, &inLeft, &out, &outLeft);
            used = output.size() - outLeft;
            if (result != static_cast<std::size_t>(-1))
                break;
            if (errno != E2BIG)
                return std::nullopt; // EILSEQ: no conversion; EINVAL: cut off inside a character
            output.resize(output.size() * 2);
        }
        output.resize(used);
        return output;
    }

private:
    static iconv_t invalidHandle() { return reinterpret_cast<iconv_t>(-1); }

    iconv_t m_handle;
};

enum class Direction { GbkToUtf8, Utf8ToGbk };

// One converter per thread and direction: no locks, and no iconv_open on every call. glibc's "GBK"
// is the two-byte code page the programs' texts use; GB18030 would also accept four-byte sequences
// that no Windows-form text holds.
const IconvHandle& converter(Direction direction) {
    if (direction == Direction::GbkToUtf8) {
        thread_local const IconvHandle gbkToUtf8Converter("UTF-8", "GBK");
        return gbkToUtf8Converter;
    }
    thread_local const IconvHandle utf8ToGbkConverter("GBK", "UTF-8");
    return utf8ToGbkConverter;
}

bool isAscii(std::string_view bytes) {
    return std::none_of(bytes.begin(), bytes.end(),
                        [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; });
}

} // namespace

std::optional<std::string> gbkToUtf8(std::string_view gbk) {
    // ASCII is the same in both encodings, and paths and keys are mostly ASCII.
    if (isAscii(gbk))
        return std::string(gbk);
    return converter(Direction::GbkToUtf8).convert(gbk);
}

std::optional<text::Text> utf8ToGbk(std::string_view utf8) {
    if (isAscii(utf8))
        return text::Text(utf8);
    return converter(Direction::Utf8ToGbk).convert(utf8);
}

} // namespace qiwu::os
