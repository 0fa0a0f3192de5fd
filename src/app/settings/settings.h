#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zarvo {

// Deployment values: compiled in, and in development overridden key by key by the JSON file
// named in the environment variable ZARVO_SETTINGS.
struct Settings {
    QString primaryEndpoint;
    QStringList proxyEndpoints;
    QString backendX25519PublicKey;
    QString backendEd25519PublicKey;
    QString extraCaCertificateFile;
    QString webHost;
    QString webHostChina;
    QString webSiteHost;
    QString apiHost;
    QString probeHostGlobal;
    QString probeHostChina;
    QString publicProbeHost;
    QString loginDomain;
    QString supportAccessCode;
    QString exitNodeDnsServers;
    QString tunnelHelperSocket;
    // Opt-in: keep secrets in a 0600 file when no Secret Service is reachable.
    bool allowFileSecretStore = false;

    // The settings in force. load() must have succeeded before; otherwise the compiled-in values.
    static const Settings &current();
    // Replaces the settings in force (tests, tools).
    static void setCurrent(const Settings &settings);

    // Reads the compiled-in values and applies the override file named by ZARVO_SETTINGS.
    // On failure returns false and sets `error` to a clear message.
    static bool load(QString *error);
    // Applies one JSON override text on top of `base`. Returns nullopt and sets `error` when
    // the text is not a JSON object or a known key has the wrong type.
    static std::optional<Settings> applyOverride(const Settings &base, const QByteArray &json, QString *error);
    static Settings compiledIn();
};

}  // namespace zarvo
