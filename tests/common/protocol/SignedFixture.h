// A unit manifest that the Linux build's signer signed with a fixed key. Ed25519 signatures are
// deterministic, so ReleaseSignatureTest checks that the signer still makes exactly this manifest, and
// the verifier of every build, Windows' included, which has no signer, is tried on it.
#pragma once

#include "common/protocol/FileDigest.h"
#include "common/protocol/ReleaseSignature.h"

#include <string>
#include <string_view>
#include <vector>

namespace qiwu::protocol::fixture {

inline const std::string baseUrl = "http://127.0.0.1:8080/files/platform/";
inline const ReleaseTexts texts{"1.0", "\xD5\xFD\xD4\xDA\xB8\xFC\xD0\xC2"};
// 乗 ends in a backslash byte and 亅 in a bar byte; a file in a sub-folder; the program.
inline const std::vector<ReleaseFile> plainFiles = {{"\x81\x5C.dat", "7cb7938d525a2f31", std::nullopt},
                                                    {"sub\\a b.txt", "c0f1b6a831c399e2", std::nullopt},
                                                    {"platform", "3cd24fb0d6963f7d", std::nullopt},
                                                    {"\x81\x7C.txt", "6192e4007dfb496c", std::nullopt}};

inline std::vector<ReleaseFile> checkedFiles() {
    std::vector<ReleaseFile> files = plainFiles;
    std::uint64_t size = 1;
    for (ReleaseFile& file : files) {
        file.check = FileCheck{sha256Hex(file.path), size++ * 1000};
    }
    return files;
}

// The maker's key (made with "openssl genpkey -algorithm ed25519"), its public half, and a key that
// signed nothing here.
inline constexpr std::string_view makerKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIJlQJ/7bU0jduLKaIOkNIKbQVbTyZHBxt64F4JaLjUk3\n"
    "-----END PRIVATE KEY-----\n";
inline constexpr std::string_view makerPublicKey = "WwpjEEQiavsfcF1WNdllajD6dRe9FtXcTiKvECCVryg=";
inline constexpr std::string_view otherPublicKey = "6+WFU9SV8lECgiTxlIIl6V6tEcmu9nmDu/cEEPvJsTs=";

inline const ReleaseFacts facts{"pt", 42, std::nullopt, std::nullopt};

inline constexpr std::string_view signatureLine =
    "signature=en5Zr/IulaEUwzLa1rDbIGGfHvrEIXjQJcWZN0x/YNLVIyTHvun430oIS+6MRsby/xp2/3so2TzPkeJjdQC9Bw==\r\n";

inline text::Text plainManifest() {
    return composeUnitManifest(texts, baseUrl, checkedFiles(), "platform").value;
}

// The plain manifest, the signed block of facts under the maker's key, and the signer's signature.
inline text::Text signedManifest() {
    return plainManifest() +
           "[sign]\r\nunit=pt\r\nsequence=42\r\nkey=" + keyId(parsePublicKey(makerPublicKey).value) +
           "\r\n[/sign]\r\n" + std::string(signatureLine);
}

} // namespace qiwu::protocol::fixture
