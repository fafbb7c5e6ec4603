#include "common/protocol/SignedBlockParts.h"

#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace qiwu::protocol::signed_block {

// Ed25519 verification (RFC 8032, 5.1.7) over libgcrypt's curve and hash primitives rather than its
// public-key calls: those carry the message inside an S-expression, whose items libgcrypt cannot
// hold past 64 KiB (it aborts the program), and a unit of a few hundred files has a larger manifest.
// The check is the one OpenSSL makes on Linux: S below the group order, the key a point of the curve,
// and the encoding of [S]B - [k]A equal to R, byte for byte, with k = SHA-512(R || A || M).

namespace {

struct MpiRelease {
    void operator()(gcry_mpi_t mpi) const { gcry_mpi_release(mpi); }
};
struct PointRelease {
    void operator()(gcry_mpi_point_t point) const { gcry_mpi_point_release(point); }
};
struct ContextRelease {
    void operator()(gcry_ctx_t context) const { gcry_ctx_release(context); }
};
struct HashRelease {
    void operator()(gcry_md_hd_t hash) const { gcry_md_close(hash); }
};
using Mpi = std::unique_ptr<gcry_mpi, MpiRelease>;
using Point = std::unique_ptr<gcry_mpi_point, PointRelease>;
using Curve = std::unique_ptr<gcry_context, ContextRelease>;
using Hash = std::unique_ptr<gcry_md_handle, HashRelease>;

constexpr std::size_t encodedBytes = 32;

// libgcrypt must be told once that no secure memory is wanted (the programs hold no private key) and
// that set-up is over before any other call.
bool libraryReady() {
    static const bool ready = [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
            return false;
        }
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

Curve ed25519() {
    gcry_ctx_t context = nullptr;
    if (!libraryReady() || gcry_mpi_ec_new(&context, nullptr, "Ed25519") != 0) {
        return nullptr;
    }
    return Curve(context);
}

// The number whose little-endian bytes these are.
Mpi littleEndian(std::string_view bytes) {
    const std::string bigEndian(bytes.rbegin(), bytes.rend());
    gcry_mpi_t number = nullptr;
    if (gcry_mpi_scan(&number, GCRYMPI_FMT_USG, bigEndian.data(), bigEndian.size(), nullptr) != 0) {
        return nullptr;
    }
    return Mpi(number);
}

// The point an encoding names; nothing for one that names no point of the curve.
Point decodedPoint(gcry_ctx_t curve, std::string_view encoded) {
    const Mpi value(gcry_mpi_set_opaque_copy(nullptr, encoded.data(), encodedBytes * 8));
    Point point(gcry_mpi_point_new(0));
    if (!value || !point || gcry_mpi_ec_decode_point(point.get(), value.get(), curve) != 0) {
        return nullptr;
    }
    return point;
}

// The affine coordinates of a point.
std::optional<std::pair<Mpi, Mpi>> affine(gcry_ctx_t curve, gcry_mpi_point_t point) {
    Mpi x(gcry_mpi_new(0));
    Mpi y(gcry_mpi_new(0));
    if (gcry_mpi_ec_get_affine(x.get(), y.get(), point, curve) != 0) {
        return std::nullopt;
    }
    return std::pair{std::move(x), std::move(y)};
}

// The encoding of a point: y in 32 little-endian bytes, the top bit holding the lowest bit of x.
std::optional<std::string> encoded(gcry_ctx_t curve, gcry_mpi_point_t point) {
    const std::optional<std::pair<Mpi, Mpi>> xy = affine(curve, point);
    std::array<unsigned char, encodedBytes> bigEndian{};
    std::size_t length = 0;
    if (!xy ||
        gcry_mpi_print(GCRYMPI_FMT_USG, bigEndian.data(), bigEndian.size(), &length, xy->second.get()) != 0) {
        return std::nullopt;
    }
    std::string bytes(encodedBytes, '\0');
    std::reverse_copy(bigEndian.begin(), bigEndian.begin() + static_cast<std::ptrdiff_t>(length),
                      bytes.begin());
    if (gcry_mpi_test_bit(xy->first.get(), 0) != 0) {
        bytes.back() = static_cast<char>(static_cast<unsigned char>(bytes.back()) | 0x80);
    }
    return bytes;
}

// SHA-512 of the parts one after the other, the message read where it lies.
std::optional<std::string> sha512(std::initializer_list<std::string_view> parts) {
    gcry_md_hd_t handle = nullptr;
    if (gcry_md_open(&handle, GCRY_MD_SHA512, 0) != 0) {
        return std::nullopt;
    }
    const Hash hash(handle);
    for (const std::string_view part : parts) {
        gcry_md_write(hash.get(), part.data(), part.size());
    }
    const unsigned char* digest = gcry_md_read(hash.get(), GCRY_MD_SHA512);
    return digest == nullptr
               ? std::nullopt
               : std::optional<std::string>(std::string(reinterpret_cast<const char*>(digest), 64));
}

} // namespace

bool isEd25519PublicKey(const PublicKey& key) {
    const Curve curve = ed25519();
    const std::string_view raw(reinterpret_cast<const char*>(key.raw.data()), key.raw.size());
    return curve && decodedPoint(curve.get(), raw) != nullptr;
}

bool ed25519Verifies(const PublicKey& key, std::string_view message, std::string_view signature) {
    const Curve curve = ed25519();
    if (!curve || signature.size() != signatureBytes) {
        return false;
    }
    const std::string_view publicKey(reinterpret_cast<const char*>(key.raw.data()), key.raw.size());
    const std::string_view r = signature.substr(0, encodedBytes);
    const Mpi s = littleEndian(signature.substr(encodedBytes));
    const Mpi order(gcry_mpi_ec_get_mpi("n", curve.get(), 1));
    const Mpi prime(gcry_mpi_ec_get_mpi("p", curve.get(), 1));
    const Point base(gcry_mpi_ec_get_point("g", curve.get(), 1));
    const Point a = decodedPoint(curve.get(), publicKey);
    const std::optional<std::string> digest = sha512({r, publicKey, message});
    if (!s || !order || !prime || !base || !a || !digest || gcry_mpi_cmp(s.get(), order.get()) >= 0) {
        return false;
    }
    const Mpi k = littleEndian(*digest);
    if (!k) {
        return false;
    }
    gcry_mpi_mod(k.get(), k.get(), order.get());

    // [S]B - [k]A, the negation being (-x, y) on this curve.
    const Point sb(gcry_mpi_point_new(0));
    const Point ka(gcry_mpi_point_new(0));
    gcry_mpi_ec_mul(sb.get(), s.get(), base.get(), curve.get());
    gcry_mpi_ec_mul(ka.get(), k.get(), a.get(), curve.get());
    const std::optional<std::pair<Mpi, Mpi>> kaXy = affine(curve.get(), ka.get());
    if (!kaXy) {
        return false;
    }
    const Mpi zero(gcry_mpi_set_ui(nullptr, 0));
    const Mpi one(gcry_mpi_set_ui(nullptr, 1));
    const Mpi negatedX(gcry_mpi_new(0));
    gcry_mpi_subm(negatedX.get(), zero.get(), kaXy->first.get(), prime.get());
    const Point negatedKa(gcry_mpi_point_set(nullptr, negatedX.get(), kaXy->second.get(), one.get()));
    const Point candidate(gcry_mpi_point_new(0));
    gcry_mpi_ec_add(candidate.get(), sb.get(), negatedKa.get(), curve.get());
    const std::optional<std::string> candidateR = encoded(curve.get(), candidate.get());
    return candidateR && *candidateR == r;
}

} // namespace qiwu::protocol::signed_block
