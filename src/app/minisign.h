#pragma once
// Minisign signatures, checked with libsodium: the release key that signs our packages,
// a package's signature, and the check that the package is what the key signed.
//
// A public key is the 56-character line of a minisign public key file ("RW" and base64 of
// the algorithm "Ed", an 8-byte key id and the 32-byte Ed25519 key). A signature is the
// text of a .minisig file: an untrusted comment line, base64 of the algorithm ("Ed": the
// file itself is signed; "ED": its BLAKE2b-512 hash is), the key id and the 64-byte
// signature, a trusted comment line, and the global signature over the signature and the
// trusted comment, so that the comment cannot be changed either.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tavrino::app {

inline constexpr std::size_t kMinisignKeyLength = 56;
// Longer signature texts are refused before they are read: real ones are a few hundred
// bytes, comments included.
inline constexpr std::size_t kMaxSignatureText = 4096;

struct MinisignKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> public_key{};
};

enum class SignedForm { whole_file, prehashed };

struct MinisignSignature {
    SignedForm form = SignedForm::prehashed;
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature{};
};

// The key id as minisign prints it (16 upper-case hex digits, bytes in reverse order).
[[nodiscard]] std::string key_id_text(const std::array<unsigned char, 8>& key_id);

[[nodiscard]] Result<MinisignKey> parse_minisign_key(std::string_view line);
[[nodiscard]] Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The signed file's bytes, fed as they arrive. For a prehashed signature only the hash
// is kept; for one over the whole file the caller hands the whole file to `verify`.
class SignedFileCheck {
  public:
    SignedFileCheck(MinisignKey key, MinisignSignature signature);
    ~SignedFileCheck();
    SignedFileCheck(const SignedFileCheck&) = delete;
    SignedFileCheck& operator=(const SignedFileCheck&) = delete;

    [[nodiscard]] SignedForm form() const { return signature_.form; }
    // Only needed for prehashed signatures; harmless otherwise.
    void update(std::string_view bytes);
    // Checks the key id, the signature (over the hash fed so far, or over `whole_file`
    // when the signature is of the whole file) and the trusted comment. The error is the
    // message for the user.
    [[nodiscard]] Status verify(std::string_view whole_file = {});

  private:
    struct HashState;
    MinisignKey key_;
    MinisignSignature signature_;
    std::unique_ptr<HashState> hash_;
};

}  // namespace tavrino::app
