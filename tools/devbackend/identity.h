#pragma once
// The server's long-lived identity kept in its data folder: the X25519 and Ed25519 key pairs
// that the envelope uses, a local certificate authority and the TLS server certificate.
#include "core/models/security.h"

#include <filesystem>
#include <string>

namespace zarvo::devbackend {

struct TlsFiles {
    std::filesystem::path caCertificate;     // ca.pem (given to clients)
    std::filesystem::path serverChain;       // server.pem: server certificate, then the CA
    std::filesystem::path serverPrivateKey;  // server-key.pem (0600)
};

// Loads DIR/backend-keys.json (the backend's key material: "privateKey" is both the X25519
// secret and the Ed25519 seed) or creates it (mode 0600). Throws std::runtime_error on an
// unreadable or damaged file rather than silently replacing the keys.
CurveKeyModel loadOrCreateBackendKeys(const std::filesystem::path &dir);

// Loads or creates the CA and the server certificate. The server certificate names IP 127.0.0.1
// and DNS localhost, plus extraHost (an IP address or a DNS name) when it is not empty; it is
// re-issued by the same CA when a needed name is missing or it expires within a day.
TlsFiles loadOrCreateTls(const std::filesystem::path &dir, const std::string &extraHost);

// Writes a file readable only by its owner (0600), replacing it atomically.
void writePrivateFile(const std::filesystem::path &path, const std::string &content);
// Writes a file atomically with default permissions.
void writePublicFile(const std::filesystem::path &path, const std::string &content);
std::string readFile(const std::filesystem::path &path);

// Random bytes from the system's secure source, as lowercase hex.
std::string randomHex(std::size_t bytes);

}  // namespace zarvo::devbackend
