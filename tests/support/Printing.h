// Printing of byte texts in test failures, for the PrintTo overloads of the tests.
#pragma once

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

namespace qiwu::test {

// A case's name as a test name: GoogleTest takes only letters, digits and "_".
inline std::string testName(std::string_view caseName) {
    std::string name(caseName);
    for (char& c : name) {
        if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9')) {
            c = '_';
        }
    }
    return name;
}

// Shows control and high bytes as escapes, so a failing case names the byte that went astray.
inline void printEscaped(std::string_view text, std::ostream* os) {
    static constexpr char hex[] = "0123456789ABCDEF";
    *os << '"';
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte >= 0x7F || ch == '"' || ch == '\\') {
            *os << "\\x" << hex[byte >> 4] << hex[byte & 0x0F];
        } else {
            *os << ch;
        }
    }
    *os << '"';
}

// The fields of a record, escaped, as {"a", "b"}.
inline void printEscapedFields(std::initializer_list<std::string_view> fields, std::ostream* os) {
    *os << '{';
    const char* separator = "";
    for (const std::string_view field : fields) {
        *os << separator;
        printEscaped(field, os);
        separator = ", ";
    }
    *os << '}';
}

} // namespace qiwu::test
