/*
 * Creates or reloads the server's lasting identity in its data folder: the envelope key file, plus
 * a self-signed P-256 certificate authority and a server certificate signed by that CA. OpenSSL
 * objects live in `unique_ptr` aliases that call the matching free function, so an exception
 * thrown midway releases them. Files go through `writeAtomically`: a temporary file, then fsync,
 * then rename, with fixed modes. `loadOrCreateTls` keeps the CA when both of its files exist and
 * re-issues only the server certificate when `serverCertUsable` rejects it. A new CA removes
 * `server.pem`, so a leaf from the previous CA is re-issued.
 */
#include "identity.h"

#include "core/crypto/keys.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zarvo::devbackend {

namespace fs = std::filesystem;

namespace {

// Lets `unique_ptr` call the type's own OpenSSL free function on destruction.
template <typename T, void (*F)(T *)>
struct Deleter {
    void operator()(T *p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Returns the exception rather than throwing it, so callers write `throw sslError(...)`.
std::runtime_error sslError(const std::string &what) { return std::runtime_error("OpenSSL: " + what); }

PKey newEcKey() {
    PKey key(EVP_EC_gen("P-256"));
    if (!key) throw sslError("EC key generation");
    return key;
}

// The context names both the issuer and the subject. This lets "hash" derive the subject key id
// from the certificate's key and "keyid:always" copy the issuer's key id. For the CA, both are the
// CA itself. `X509_add_ext` stores a copy, so the local extension is freed afterwards.
void addExt(X509 *cert, X509 *issuer, int nid, const char *value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw sslError("extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Leaves the certificate unsigned, because callers add extensions first and signing must come
// last.
Cert makeCert(EVP_PKEY *key, const std::string &commonName, X509 *issuer, long days) {
    Cert cert(X509_new());
    if (!cert) throw sslError("X509_new");
    // The value 2 means X.509 version 3, which is needed for extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 16-byte serial positive when it is encoded as an ASN.1
    // INTEGER.
    serial[0] &= 0x7f;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // The certificate becomes valid an hour in the past, so a client whose clock is slightly
    // behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // For example, 397 days gives 397 × 86400 = 34,300,800 seconds after now.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Zarvo devbackend"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName.c_str()), -1, -1, 0);
    // A null issuer makes the certificate self-signed: its issuer name is its own subject.
    X509 *signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    return cert;
}

std::string pemCert(X509 *cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    char *data = nullptr;
    // The memory BIO's data is not NUL-terminated, so the returned length bounds the copy. The
    // copy is made before the Bio is freed.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string pemKey(EVP_PKEY *key) {
    Bio bio(BIO_new(BIO_s_mem()));
    // The key is written without a cipher; only the file mode written by `writePrivateFile`
    // protects it.
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

Cert readCert(const fs::path &path) {
    const std::string text = readFile(path);
    // The BIO reads `text` in place. `text` is declared first, so it outlives `bio`.
    Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) throw std::runtime_error("unreadable certificate " + path.string());
    return cert;
}

PKey readKey(const fs::path &path) {
    const std::string text = readFile(path);
    Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    PKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key) throw std::runtime_error("unreadable private key " + path.string());
    return key;
}

bool isIpAddress(const std::string &host) {
    // An `in6_addr` is large enough to receive either address family.
    in6_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 || ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

bool serverCertUsable(const fs::path &path, X509 *ca, const std::string &extraHost) {
    if (!fs::exists(path)) return false;
    try {
        Cert cert = readCert(path);
        if (X509_check_ip_asc(cert.get(), "127.0.0.1", 0) != 1) return false;
        if (X509_check_host(cert.get(), "localhost", 0, 0, nullptr) != 1) return false;
        if (!extraHost.empty() && (isIpAddress(extraHost) ? X509_check_ip_asc(cert.get(), extraHost.c_str(), 0)
                                                         : X509_check_host(cert.get(), extraHost.c_str(), 0, 0, nullptr)) != 1)
            return false;
        // `X509_cmp_time` returns 0 on error and a negative value when the time is earlier. Either
        // result counts as expired.
        if (X509_cmp_time(X509_get0_notAfter(cert.get()), nullptr) <= 0) return false;
        time_t tomorrow = time(nullptr) + 24 * 3600;
        if (X509_cmp_time(X509_get0_notAfter(cert.get()), &tomorrow) <= 0) return false;
        EVP_PKEY *caKey = X509_get0_pubkey(ca);
        return X509_verify(cert.get(), caKey) == 1;
    } catch (const std::exception &) {
        return false;
    }
}

void writeAtomically(const fs::path &path, const std::string &content, mode_t mode) {
    // The temporary file sits next to the target, so `rename` stays within one filesystem and
    // replaces the target in a single step.
    const fs::path tmp = path.string() + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("cannot write " + tmp.string());
    ::fchmod(fd, mode);
    std::size_t off = 0;
    while (off < content.size()) {
        const ssize_t n = ::write(fd, content.data() + off, content.size() - off);
        // A write that returns 0 is treated as a failure so the loop cannot spin forever.
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + tmp.string());
        }
        off += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    // The data is synced before the rename, so the target never becomes a partially written file.
    fs::rename(tmp, path);
}

}  // namespace

void writePrivateFile(const fs::path &path, const std::string &content) { writeAtomically(path, content, 0600); }
void writePublicFile(const fs::path &path, const std::string &content) { writeAtomically(path, content, 0644); }

std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each byte becomes two digits, high nibble first: 0xA7 gives "a7". `randomHex(32)` gives 64
// characters.
std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    if (RAND_bytes(buf.data(), static_cast<int>(bytes)) != 1) throw sslError("RAND_bytes");
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : buf) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// An existing file is trusted only if the public keys derived from its private key match the
// stored ones. A mismatch throws, so the keys are never overwritten; new keys are made only when
// the file is absent.
CurveKeyModel loadOrCreateBackendKeys(const fs::path &dir) {
    const fs::path path = dir / "backend-keys.json";
    if (fs::exists(path)) {
        auto keys = CurveKeyModel::fromJsonText(readFile(path));
        if (!keys) throw std::runtime_error("damaged key file " + path.string());
        const auto secret = key32FromBase64(keys->privateKey);
        const auto check = secret ? curveKeysFromSecret(*secret) : std::nullopt;
        if (!check || check->wgPubKey != keys->wgPubKey || check->edPubKey != keys->edPubKey)
            throw std::runtime_error("key file " + path.string() + ": public keys do not match the private key");
        ::chmod(path.c_str(), 0600);
        return *keys;
    }
    auto keys = generateUserCurveKeys();
    if (!keys) throw std::runtime_error("cannot generate the backend keys");
    writePrivateFile(path, keys->toJson().dump(2) + "\n");
    return *keys;
}

TlsFiles loadOrCreateTls(const fs::path &dir, const std::string &extraHost) {
    TlsFiles files{dir / "ca.pem", dir / "server.pem", dir / "server-key.pem"};
    const fs::path caKeyPath = dir / "ca-key.pem";
    Cert ca;
    PKey caKey;
    // The CA is reused only when both the certificate and its key exist. If either file is
    // missing, a new CA replaces both.
    if (fs::exists(files.caCertificate) && fs::exists(caKeyPath)) {
        ca = readCert(files.caCertificate);
        caKey = readKey(caKeyPath);
        ::chmod(caKeyPath.c_str(), 0600);
    } else {
        caKey = newEcKey();
        ca = makeCert(caKey.get(), "Zarvo devbackend local CA", nullptr, 3650);
        addExt(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
        addExt(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        addExt(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
        if (X509_sign(ca.get(), caKey.get(), EVP_sha256()) <= 0) throw sslError("sign CA");
        writePrivateFile(caKeyPath, pemKey(caKey.get()));
        writePublicFile(files.caCertificate, pemCert(ca.get()));
        // The new CA removes `server.pem`, so the server certificate is always issued again below.
        fs::remove(files.serverChain);
    }
    // The server key must exist as well; otherwise a new key and certificate are made together.
    if (serverCertUsable(files.serverChain, ca.get(), extraHost) && fs::exists(files.serverPrivateKey)) {
        ::chmod(files.serverPrivateKey.c_str(), 0600);
        return files;
    }
    PKey key = newEcKey();
    Cert cert = makeCert(key.get(), "localhost", ca.get(), 397);
    std::string san = "IP:127.0.0.1,DNS:localhost";
    if (!extraHost.empty()) san += (isIpAddress(extraHost) ? ",IP:" : ",DNS:") + extraHost;
    addExt(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExt(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExt(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExt(cert.get(), ca.get(), NID_subject_alt_name, san.c_str());
    addExt(cert.get(), ca.get(), NID_subject_key_identifier, "hash");
    // This copies the key id that the CA carries from its own subject key identifier extension.
    addExt(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    if (X509_sign(cert.get(), caKey.get(), EVP_sha256()) <= 0) throw sslError("sign server certificate");
    writePrivateFile(files.serverPrivateKey, pemKey(key.get()));
    // The leaf comes first and the CA second, the order that `SSL_CTX_use_certificate_chain_file`
    // in server.cpp reads.
    writePublicFile(files.serverChain, pemCert(cert.get()) + pemCert(ca.get()));
    return files;
}

}  // namespace zarvo::devbackend
