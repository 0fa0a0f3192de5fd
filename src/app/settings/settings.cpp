/*
 * Builds the process-wide deployment settings from a compiled-in JSON text, optionally layered
 * with a JSON file named by ZARVO_SETTINGS. applyOverride copies a base, looks up only the known
 * keys, checks each value's type and rejects the whole override on the first mismatch; keys it
 * does not know are ignored. load runs compiledIn, then the file override, and installs the result
 * with setCurrent only when every step succeeded. current() falls back to compiledIn on first use
 * when nothing was installed.
 */
#include "app/settings/settings.h"

#include "app/settings/defaultsettings.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace zarvo {

namespace {

// Filled lazily by current() or directly by setCurrent; g_loaded keeps a later current() from
// overwriting installed settings with the compiled-in ones.
Settings g_current;
bool g_loaded = false;

// An absent key succeeds and leaves `out` unchanged, so the base value survives; e.g. {"webHost":
// 5} fails with "setting \"webHost\" must be a text".
bool readText(const nlohmann::json &obj, const char *key, QString &out, QString *error)
{
    auto it = obj.find(key);
    if (it == obj.end())
        return true;
    if (!it->is_string()) {
        if (error)
            *error = QStringLiteral("setting \"%1\" must be a text").arg(QLatin1String(key));
        return false;
    }
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

}  // namespace

std::optional<Settings> Settings::applyOverride(const Settings &base, const QByteArray &json, QString *error)
{
    // Parsing without a callback and with exceptions off turns malformed text into a discarded
    // value instead of throwing; valid JSON that is not an object, such as "[]", is rejected too.
    nlohmann::json obj = nlohmann::json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (obj.is_discarded() || !obj.is_object()) {
        if (error)
            *error = QStringLiteral("settings are not a JSON object");
        return std::nullopt;
    }
    // Working on a copy means keys missing from the JSON keep their base values, and a rejected
    // override leaves `base` untouched.
    Settings s = base;
    // Each key is paired with a pointer to the member it writes, so the loop below assigns through
    // s.*member.
    const std::pair<const char *, QString Settings::*> texts[] = {
        {"primaryEndpoint", &Settings::primaryEndpoint},
        {"backendX25519PublicKey", &Settings::backendX25519PublicKey},
        {"backendEd25519PublicKey", &Settings::backendEd25519PublicKey},
        {"extraCaCertificateFile", &Settings::extraCaCertificateFile},
        {"webHost", &Settings::webHost},
        {"webHostChina", &Settings::webHostChina},
        {"webSiteHost", &Settings::webSiteHost},
        {"apiHost", &Settings::apiHost},
        {"probeHostGlobal", &Settings::probeHostGlobal},
        {"probeHostChina", &Settings::probeHostChina},
        {"publicProbeHost", &Settings::publicProbeHost},
        {"loginDomain", &Settings::loginDomain},
        {"supportAccessCode", &Settings::supportAccessCode},
        {"exitNodeDnsServers", &Settings::exitNodeDnsServers},
        {"tunnelHelperSocket", &Settings::tunnelHelperSocket},
    };
    for (const auto &[key, member] : texts) {
        if (!readText(obj, key, s.*member, error))
            return std::nullopt;
    }
    // The list is replaced as a whole, not merged with the base; an empty array clears it, and one
    // non-string element rejects the entire override.
    if (auto it = obj.find("proxyEndpoints"); it != obj.end()) {
        if (!it->is_array()) {
            if (error)
                *error = QStringLiteral("setting \"proxyEndpoints\" must be an array of texts");
            return std::nullopt;
        }
        QStringList list;
        for (const auto &v : *it) {
            if (!v.is_string()) {
                if (error)
                    *error = QStringLiteral("setting \"proxyEndpoints\" must be an array of texts");
                return std::nullopt;
            }
            list << QString::fromStdString(v.get<std::string>());
        }
        s.proxyEndpoints = list;
    }
    // Only a JSON boolean is accepted; the string "true" is rejected.
    if (auto it = obj.find("allowFileSecretStore"); it != obj.end()) {
        if (!it->is_boolean()) {
            if (error)
                *error = QStringLiteral("setting \"allowFileSecretStore\" must be true or false");
            return std::nullopt;
        }
        s.allowFileSecretStore = it->get<bool>();
    }
    return s;
}

Settings Settings::compiledIn()
{
    QString error;
    // Starting from a default Settings, any key the generated JSON omits stays empty, or false for
    // allowFileSecretStore.
    auto s = applyOverride(Settings{}, QByteArray(generated::kDefaultSettingsJson), &error);
    Q_ASSERT_X(s.has_value(), "Settings", "compiled-in settings must parse");
    // Q_ASSERT_X does nothing in builds with QT_NO_DEBUG, so there an unparsable compiled-in text
    // silently yields default-constructed settings.
    return s.value_or(Settings{});
}

const Settings &Settings::current()
{
    if (!g_loaded) {
        g_current = compiledIn();
        g_loaded = true;
    }
    return g_current;
}

void Settings::setCurrent(const Settings &settings)
{
    g_current = settings;
    g_loaded = true;
}

bool Settings::load(QString *error)
{
    Settings s = compiledIn();
    // An unset or empty variable means the compiled-in values alone are used.
    const QByteArray path = qgetenv("ZARVO_SETTINGS");
    if (!path.isEmpty()) {
        QFile file(QString::fromLocal8Bit(path));
        // Failing here returns before setCurrent, so the settings in force stay as they were.
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("cannot read the settings file %1 named by ZARVO_SETTINGS: %2")
                             .arg(file.fileName(), file.errorString());
            return false;
        }
        QString why;
        auto overridden = applyOverride(s, file.readAll(), &why);
        if (!overridden) {
            if (error)
                *error = QStringLiteral("cannot use the settings file %1 named by ZARVO_SETTINGS: %2")
                             .arg(file.fileName(), why);
            return false;
        }
        s = *overridden;
    }
    // Reached only when the override, if any, applied cleanly.
    setCurrent(s);
    return true;
}

}  // namespace zarvo
