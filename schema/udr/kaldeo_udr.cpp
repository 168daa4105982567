// Server-side routines of the system database, loaded by Firebird's UDR engine both in the
// embedded engine and in a server process (where they run as the server's own user):
//   file_operation   FEXIST / FCOPY / FDEL on the server's file system
//   directory_test   DEXIST / MKDIR / RMDIR
//   long_to_short    the short form of a path (Linux has no 8.3 names: the path itself)
//   pw_hash          a salted PBKDF2-HMAC-SHA256 hash of an operator password
//   pw_verify        checks a password against such a hash in constant time
// Paths arrive as UTF-8 (the SQL declarations ask the engine to convert from the client's
// character set). Only absolute paths without ".." components are accepted: the caller is any
// client of the database, and a relative path would act on the server's working folder.
#define FB_UDR_STATUS_TYPE ::Firebird::ThrowStatusWrapper
#include <firebird/UdrCppEngine.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kCharsetNone = 0;
constexpr unsigned kCharsetUtf8 = 4;
constexpr unsigned kPathChars = 255;
constexpr unsigned kPathBytes = kPathChars * 4;  // UTF-8 takes up to four bytes a character
constexpr int kDefaultIterations = 60000;

[[noreturn]] void raise(::Firebird::ThrowStatusWrapper* status, const std::string& message) {
  // The engine copies the text out of the status before this frame is gone.
  static thread_local std::string text;
  text = message;
  const ISC_STATUS vector[] = {isc_arg_gds, isc_random, isc_arg_string,
                               reinterpret_cast<ISC_STATUS>(text.c_str()), isc_arg_end};
  throw ::Firebird::FbException(status, vector);
}

template <unsigned N>
std::string text(const ::Firebird::FbVarChar<N>& v, bool isNull) {
  if (isNull) return {};
  return std::string(v.str, v.length);
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Refuses anything that is not a plain absolute path: relative paths, ".." components and
// embedded NULs. Returns the path to act on.
fs::path checkedPath(::Firebird::ThrowStatusWrapper* status, const std::string& raw) {
  const std::string s = trimmed(raw);
  if (s.empty()) raise(status, "kaldeo_udr: empty path");
  if (s.find('\0') != std::string::npos) raise(status, "kaldeo_udr: path contains NUL: refused");
  const fs::path p(s);
  if (!p.is_absolute()) raise(status, "kaldeo_udr: relative path refused: " + s);
  for (const auto& part : p) {
    if (part == "..") raise(status, "kaldeo_udr: path with '..' refused: " + s);
  }
  return p;
}

// Removing a whole tree is refused for the root and for folders directly below it
// (/home, /var, /usr ...), which never hold a data set.
bool removableTree(const fs::path& p) {
  int depth = 0;
  for (const auto& part : p.lexically_normal()) {
    if (part != "/" && !part.empty()) ++depth;
  }
  return depth >= 2;
}

template <unsigned N>
void setText(::Firebird::FbVarChar<N>& out, const std::string& s) {
  const auto n = static_cast<unsigned>(std::min<std::size_t>(s.size(), N));
  out.length = static_cast<ISC_USHORT>(n);
  std::memcpy(out.str, s.data(), n);
}

std::string base64(const unsigned char* data, std::size_t n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  const int len =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
  out.resize(static_cast<std::size_t>(len));
  return out;
}

bool unbase64(const std::string& in, std::vector<unsigned char>& out) {
  if (in.empty() || in.size() % 4 != 0) return false;
  out.assign(in.size() / 4 * 3 + 1, 0);
  const int len = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(in.data()),
                                  static_cast<int>(in.size()));
  if (len < 0) return false;
  std::size_t pad = 0;
  if (in.size() >= 1 && in[in.size() - 1] == '=') ++pad;
  if (in.size() >= 2 && in[in.size() - 2] == '=') ++pad;
  out.resize(static_cast<std::size_t>(len) - pad);
  return true;
}

// PBKDF2-HMAC-SHA256 (RFC 8018). The HMAC's keyed inner and outer states are made once and
// copied for each round; OpenSSL's PKCS5_PBKDF2_HMAC builds a new HMAC context on every one
// of the 60 000 rounds, which made the check at each logon half again as slow. The bytes are
// the same, so every stored hash keeps verifying.
bool pbkdf2(const std::string& password, const std::vector<unsigned char>& salt, int iterations,
            unsigned char* out, std::size_t outLen) {
  constexpr std::size_t kBlock = 64;
  constexpr std::size_t kDigest = 32;
  struct Contexts {
    EVP_MD_CTX* inner = EVP_MD_CTX_new();
    EVP_MD_CTX* outer = EVP_MD_CTX_new();
    EVP_MD_CTX* work = EVP_MD_CTX_new();
    ~Contexts() {
      EVP_MD_CTX_free(inner);
      EVP_MD_CTX_free(outer);
      EVP_MD_CTX_free(work);
    }
  } c;
  if (!c.inner || !c.outer || !c.work || iterations < 1) return false;
  const EVP_MD* md = EVP_sha256();

  // The password is key material: its copies are wiped however this ends.
  struct Secrets {
    unsigned char key[kBlock] = {};
    unsigned char pad[kBlock] = {};
    unsigned char inner[kDigest] = {};
    unsigned char u[kDigest] = {};
    unsigned char t[kDigest] = {};
    ~Secrets() { OPENSSL_cleanse(this, sizeof *this); }
  } k;
  bool ok = true;
  if (password.size() > kBlock) {
    unsigned int n = 0;
    ok = EVP_Digest(password.data(), password.size(), k.key, &n, md, nullptr) == 1;
  } else {
    std::memcpy(k.key, password.data(), password.size());
  }
  const auto keyed = [&](EVP_MD_CTX* ctx, unsigned char mask) {
    for (std::size_t i = 0; i < kBlock; ++i) k.pad[i] = static_cast<unsigned char>(k.key[i] ^ mask);
    return EVP_DigestInit_ex(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, k.pad, kBlock) == 1;
  };
  ok = ok && keyed(c.inner, 0x36) && keyed(c.outer, 0x5c);

  // HMAC(a || b) into mac; mac may be a, which is read before it is written.
  const auto hmac = [&](const unsigned char* a, std::size_t an, const unsigned char* b,
                        std::size_t bn, unsigned char* mac) {
    unsigned int n = 0;
    return EVP_MD_CTX_copy_ex(c.work, c.inner) == 1 && EVP_DigestUpdate(c.work, a, an) == 1 &&
           (bn == 0 || EVP_DigestUpdate(c.work, b, bn) == 1) &&
           EVP_DigestFinal_ex(c.work, k.inner, &n) == 1 &&
           EVP_MD_CTX_copy_ex(c.work, c.outer) == 1 &&
           EVP_DigestUpdate(c.work, k.inner, kDigest) == 1 &&
           EVP_DigestFinal_ex(c.work, mac, &n) == 1;
  };
  for (std::uint32_t block = 1; ok && outLen > 0; ++block) {
    const unsigned char index[4] = {
        static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
        static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
    ok = hmac(salt.data(), salt.size(), index, sizeof index, k.u);
    std::memcpy(k.t, k.u, kDigest);
    for (int round = 1; ok && round < iterations; ++round) {
      ok = hmac(k.u, kDigest, nullptr, 0, k.u);
      for (std::size_t i = 0; i < kDigest; ++i) k.t[i] ^= k.u[i];
    }
    const std::size_t n = std::min(outLen, kDigest);
    std::memcpy(out, k.t, n);
    out += n;
    outLen -= n;
  }
  return ok;
}

// Stored form: "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".
std::string makeHash(::Firebird::ThrowStatusWrapper* status, const std::string& password) {
  std::vector<unsigned char> salt(16);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
    raise(status, "kaldeo_udr: no random salt available");
  unsigned char hash[32];
  if (!pbkdf2(password, salt, kDefaultIterations, hash, sizeof hash))
    raise(status, "kaldeo_udr: password hashing failed");
  return "pbkdf2-sha256$" + std::to_string(kDefaultIterations) + "$" +
         base64(salt.data(), salt.size()) + "$" + base64(hash, sizeof hash);
}

bool verifyHash(const std::string& password, const std::string& stored) {
  const std::string prefix = "pbkdf2-sha256$";
  if (stored.compare(0, prefix.size(), prefix) != 0) return false;
  const auto a = prefix.size();
  const auto b = stored.find('$', a);
  if (b == std::string::npos) return false;
  const auto c = stored.find('$', b + 1);
  if (c == std::string::npos) return false;
  int iterations = 0;
  try {
    iterations = std::stoi(stored.substr(a, b - a));
  } catch (...) {
    return false;
  }
  if (iterations < 1 || iterations > 10000000) return false;
  std::vector<unsigned char> salt, expected;
  if (!unbase64(stored.substr(b + 1, c - b - 1), salt)) return false;
  if (!unbase64(stored.substr(c + 1), expected) || expected.empty() || expected.size() > 64)
    return false;
  std::vector<unsigned char> actual(expected.size());
  if (!pbkdf2(password, salt, iterations, actual.data(), actual.size())) return false;
  return CRYPTO_memcmp(actual.data(), expected.data(), expected.size()) == 0;
}

}  // namespace

// FILEOPERATION(MODE, FILEPATH1, FILEPATH2) -> WBOOL
FB_UDR_BEGIN_PROCEDURE(file_operation)
FB_UDR_MESSAGE(InMessage, (FB_INTL_VARCHAR(10, kCharsetNone),
                           mode)(FB_INTL_VARCHAR(kPathBytes, kCharsetUtf8),
                                 path1)(FB_INTL_VARCHAR(kPathBytes, kCharsetUtf8), path2));
FB_UDR_MESSAGE(OutMessage, (FB_INTEGER, wbool));

FB_UDR_EXECUTE_PROCEDURE {
  const std::string mode = upper(trimmed(text(in->mode, in->modeNull)));
  out->wboolNull = FB_FALSE;
  out->wbool = 0;
  if (mode != "FEXIST" && mode != "FCOPY" && mode != "FDEL")
    raise(status, "kaldeo_udr: unknown FILEOPERATION mode: " + mode);
  const fs::path p1 = checkedPath(status, text(in->path1, in->path1Null));
  std::error_code ec;
  if (mode == "FEXIST") {
    out->wbool = fs::is_regular_file(p1, ec) ? 1 : 0;
  } else if (mode == "FDEL") {
    out->wbool = fs::is_regular_file(p1, ec) && fs::remove(p1, ec) ? 1 : 0;
  } else {
    const fs::path p2 = checkedPath(status, text(in->path2, in->path2Null));
    out->wbool = fs::is_regular_file(p1, ec) &&
                         fs::copy_file(p1, p2, fs::copy_options::overwrite_existing, ec) && !ec
                     ? 1
                     : 0;
  }
}

bool done = false;

FB_UDR_FETCH_PROCEDURE {
  if (done) return false;
  done = true;
  return true;
}
FB_UDR_END_PROCEDURE

// DIRECTORYTEST(MODE, FILEPATH1) -> WBOOL
FB_UDR_BEGIN_PROCEDURE(directory_test)
FB_UDR_MESSAGE(InMessage, (FB_INTL_VARCHAR(10, kCharsetNone),
                           mode)(FB_INTL_VARCHAR(kPathBytes, kCharsetUtf8), path1));
FB_UDR_MESSAGE(OutMessage, (FB_INTEGER, wbool));

FB_UDR_EXECUTE_PROCEDURE {
  const std::string mode = upper(trimmed(text(in->mode, in->modeNull)));
  out->wboolNull = FB_FALSE;
  out->wbool = 0;
  if (mode != "DEXIST" && mode != "MKDIR" && mode != "RMDIR")
    raise(status, "kaldeo_udr: unknown DIRECTORYTEST mode: " + mode);
  const fs::path p = checkedPath(status, text(in->path1, in->path1Null));
  std::error_code ec;
  if (mode == "DEXIST") {
    out->wbool = fs::is_directory(p, ec) ? 1 : 0;
  } else if (mode == "MKDIR") {
    fs::create_directories(p, ec);
    out->wbool = fs::is_directory(p, ec) ? 1 : 0;
  } else {
    if (!removableTree(p))
      raise(status, "kaldeo_udr: removing this folder is refused: " + p.string());
    if (fs::is_directory(p, ec)) {
      fs::remove_all(p, ec);
      out->wbool = !ec && !fs::exists(p, ec) ? 1 : 0;
    }
  }
}

bool done = false;

FB_UDR_FETCH_PROCEDURE {
  if (done) return false;
  done = true;
  return true;
}
FB_UDR_END_PROCEDURE

// LONGTOSHORTFILENAME(LONGNAME) -> SHORTNAME
FB_UDR_BEGIN_PROCEDURE(long_to_short)
FB_UDR_MESSAGE(InMessage, (FB_INTL_VARCHAR(kPathBytes, kCharsetUtf8), longName));
FB_UDR_MESSAGE(OutMessage, (FB_INTL_VARCHAR(kPathBytes, kCharsetUtf8), shortName));

FB_UDR_EXECUTE_PROCEDURE {
  const fs::path p = checkedPath(status, text(in->longName, in->longNameNull));
  out->shortNameNull = FB_FALSE;
  setText(out->shortName, p.string());
}

bool done = false;

FB_UDR_FETCH_PROCEDURE {
  if (done) return false;
  done = true;
  return true;
}
FB_UDR_END_PROCEDURE

// PW_HASH(PASSWORD) -> stored hash text with a fresh random salt
FB_UDR_BEGIN_FUNCTION(pw_hash)
FB_UDR_MESSAGE(InMessage, (FB_INTL_VARCHAR(256, kCharsetNone), password));
FB_UDR_MESSAGE(OutMessage, (FB_INTL_VARCHAR(128, kCharsetNone), result));

FB_UDR_EXECUTE_FUNCTION {
  if (in->passwordNull) {
    out->resultNull = FB_TRUE;
    return;
  }
  out->resultNull = FB_FALSE;
  setText(out->result, makeHash(status, text(in->password, false)));
}
FB_UDR_END_FUNCTION

// PW_VERIFY(PASSWORD, STORED) -> 1 when the password matches, else 0
FB_UDR_BEGIN_FUNCTION(pw_verify)
FB_UDR_MESSAGE(InMessage, (FB_INTL_VARCHAR(256, kCharsetNone),
                           password)(FB_INTL_VARCHAR(128, kCharsetNone), stored));
FB_UDR_MESSAGE(OutMessage, (FB_INTEGER, result));

FB_UDR_EXECUTE_FUNCTION {
  out->resultNull = FB_FALSE;
  out->result = 0;
  if (in->passwordNull || in->storedNull) return;
  out->result = verifyHash(text(in->password, false), text(in->stored, false)) ? 1 : 0;
}
FB_UDR_END_FUNCTION

FB_UDR_IMPLEMENT_ENTRY_POINT
