// Sealing and opening a 1 KiB request at the device and at the backend, with the key objects and the
// shared key prepared once, beside the bare OpenSSL calls each operation needs on the same prepared
// keys and sizes: one Ed25519 sign (or verify), two AES-256-CBC operations and one SHA-256.
#include "core/crypto/envelope.h"
#include "core/crypto/keys.h"
#include "core/crypto/text_cipher.h"
#include "core/models/json_fields.h"
#include "core/text/encoding.h"
#include "core/text/hash.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <string>

using namespace zarvo;
using Json = nlohmann::ordered_json;

namespace {

// Prints the label and aborts, both during fixture setup and inside the bare calls. A broken setup
// or a failing OpenSSL call therefore stops the binary instead of yielding timings for work that
// did not happen.
[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_envelope: %s\n", what);
    std::abort();
}

// Unwraps an optional by moving its value out, or aborts through fail with the given label.
template <typename T>
T need(std::optional<T> value, const char *what)
{
    if (!value)
        fail(what);
    return std::move(*value);
}

// A request whose compact JSON text is exactly 1024 bytes.
Json makeRequest()
{
    Json map = Json::object();
    map["device"] = {{"deviceID", "Q1w2E3r4T5y6U7i8O9p0AaSsDdFfGgHh"},
                     {"deviceInfo", {{"name", "MacOS"}, {"model", "mac - Mac14,2 - 14.1"}}},
                     {"edPubKey", "r1tW6+V3yLzI0b8cQmH2kJ9nX4aPq7sD5fG1hK3lM0o="},
                     {"wgPubKey", "Zk8yP2qR7sT1uV5wX9yA3bC6dE0fG4hJ8kL2mN6pQ1s="},
                     {"isUser", false},
                     {"broadcastedAsExitNode", false},
                     {"isVPN", false},
                     {"isNetworkAdmin", false}};
    map["networkID"] = "net_7Hk2Lm9Qp4Rs8Tv1Wx5Yz3Ab6Cd0Ef";
    map["groupIDs"] = {{"grp_1", true}, {"grp_2", true}, {"grp_3", false}};
    map["time"] = 1700000000000LL;
    map["note"] = "";
    // The base length is measured with note empty, so it counts everything except the padding.
    const std::size_t base = jsonf::dump(map).size();
    if (base > 1024)
        fail("request template too long");
    // 'n' needs no JSON escaping, so each character adds exactly one byte. With a base of 300, 724
    // characters make the text 1024 bytes.
    map["note"] = std::string(1024 - base, 'n');
    // Confirms the padded dump really is 1024 bytes before any benchmark uses it.
    if (jsonf::dump(map).size() != 1024)
        fail("request is not 1 KiB");
    return map;
}

// Shared inputs of every benchmark. The aggregate initialisation in fixture() lists values in this
// field order, so reordering fields must be matched there.
struct Fixture {
    EnvelopeKeys device;
    EnvelopeKeys backend;  // the backend's keys for this device
    Json request;
    EncryptedObject fromDevice;
    EncryptedObject fromBackend;
    // Sizes and inputs of the bare calls, taken from a real envelope of the request.
    std::string dataText;        // hashed
    std::string dataHash;        // signed
    Ed25519Signature signature;  // verified
    std::string payloadPlain;    // the signed object's JSON text (AES input when sealing)
    // The per-message password recovered from the device's envelope. bareAes uses its bytes as
    // both the AES key and the IV.
    std::string perMessagePassword;
    Bytes payloadCipher;         // AES input when opening
    Bytes passwordCipher;
};

const Fixture &fixture()
{
    // Built once on first use through a static lambda, so key generation, sealing and unpacking
    // stay outside all timed loops and every benchmark shares the same keys and envelopes.
    static const std::unique_ptr<Fixture> f = [] {
        auto deviceModel = need(generateUserCurveKeys(), "device keys");
        auto backendModel = need(generateUserCurveKeys(), "backend keys");
        auto backend = need(BackendKeys::fromBase64(backendModel.privateKey, backendModel.privateKey), "backend");
        auto deviceKeys = need(prepareDeviceKeys(deviceModel, backend.publicKeys()), "device prepared");
        auto backendKeys = need(backend.forDevice(deviceModel.wgPubKey, deviceModel.edPubKey), "backend prepared");
        Json request = makeRequest();
        auto fromDevice = need(createEncryptedObjectFromMap(request, deviceKeys), "seal at device");
        auto fromBackend = need(createEncryptedObjectFromMap(request, backendKeys), "seal at backend");

        // Opens the device's envelope by hand: the password field decrypts with the backend's
        // shared key, then the payload decrypts with that password.
        auto password = need(aesDecryptText(fromDevice.password, backendKeys.sharedKey), "password");
        auto plain = need(aesDecryptText(fromDevice.payload, password), "payload");
        // The decrypted payload is the signed object's JSON. Its data, dataHash and signature
        // become the inputs of the bare hash, sign and verify calls.
        auto object = need(SignedZarvoObject::fromJsonText(plain), "signed object");
        auto signatureBytes = need(base64DecodeBytes(object.signature), "signature");
        // Zero-initialised fixed-size signature, filled with the decoded bytes for
        // EVP_DigestVerify.
        Ed25519Signature signature{};
        std::copy(signatureBytes.begin(), signatureBytes.end(), signature.begin());
        auto payloadCipher = need(base64DecodeBytes(fromDevice.payload), "payload cipher");
        auto passwordCipher = need(base64DecodeBytes(fromDevice.password), "password cipher");
        return std::make_unique<Fixture>(Fixture{std::move(deviceKeys), std::move(backendKeys), std::move(request),
                                                 std::move(fromDevice), std::move(fromBackend), object.data,
                                                 object.dataHash, signature, plain, password,
                                                 std::move(payloadCipher), std::move(passwordCipher)});
    }();
    return *f;
}

// ---- The operations ----

void BM_DeviceSeal(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(createEncryptedObjectFromMap(f.request, f.device));
}

void BM_BackendOpen(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        // A failed open marks the run as an error, and the loop still runs to its end.
        auto result = decryptEncryptedObjectToMap(f.fromDevice, f.backend);
        if (!result.ok())
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(result);
    }
}

void BM_BackendSeal(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(createEncryptedObjectFromMap(f.request, f.backend));
}

void BM_DeviceOpen(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        auto result = decryptEncryptedObjectToMap(f.fromBackend, f.device);
        if (!result.ok())
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(result);
    }
}

// ---- The bare OpenSSL calls, on the same prepared key objects and sizes ----

void bareSign(EVP_PKEY *key, const std::string &message, unsigned char *out)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Ed25519 signatures are 64 bytes. length passes the capacity of out and receives the written
    // size. The digest arguments are null because Ed25519 signs in one shot with EVP_DigestSign.
    std::size_t length = 64;
    if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) != 1
        || EVP_DigestSign(ctx, out, &length, reinterpret_cast<const unsigned char *>(message.data()), message.size()) != 1)
        fail("sign");
    // A context is created and freed on every call, so each timing includes that setup.
    EVP_MD_CTX_free(ctx);
}

bool bareVerify(EVP_PKEY *key, const std::string &message, const Ed25519Signature &signature)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    const bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1
        && EVP_DigestVerify(ctx, signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char *>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

int bareAes(bool encrypt, const std::string &password, const unsigned char *in, int inLength, unsigned char *out)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // The same password bytes serve as the 32-byte AES-256 key and the 16-byte IV, so the password
    // must hold at least 32 bytes.
    const auto *key = reinterpret_cast<const unsigned char *>(password.data());
    int written = 0;
    int last = 0;
    // Update then Final adds PKCS padding when encrypting and strips it when decrypting. out
    // therefore needs room for inLength plus one block, which the callers provide with size + 32.
    // The return value is the total written.
    if (EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, key, encrypt ? 1 : 0) != 1
        || EVP_CipherUpdate(ctx, out, &written, in, inLength) != 1 || EVP_CipherFinal_ex(ctx, out + written, &last) != 1)
        fail("aes");
    EVP_CIPHER_CTX_free(ctx);
    return written + last;
}

void bareSha256(const std::string &text, unsigned char *out)
{
    // Receives the digest length, 32 for SHA-256. The caller's buffer must hold that many bytes.
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), out, &length, EVP_sha256(), nullptr) != 1)
        fail("sha256");
}

const unsigned char *bytesOf(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

void BM_Bare_Sign(benchmark::State &state)
{
    const Fixture &f = fixture();
    unsigned char signature[64];
    for (auto _ : state) {
        bareSign(f.device.signingKey.get(), f.dataHash, signature);
        benchmark::DoNotOptimize(signature);
    }
}

void BM_Bare_Verify(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state)
        if (!bareVerify(f.backend.peerVerifyKey.get(), f.dataHash, f.signature))
            state.SkipWithError("verify failed");
}

void BM_Bare_Sha256(benchmark::State &state)
{
    const Fixture &f = fixture();
    unsigned char digest[32];
    for (auto _ : state) {
        bareSha256(f.dataText, digest);
        benchmark::DoNotOptimize(digest);
    }
}

void BM_Bare_AesEncryptTwo(benchmark::State &state)
{
    const Fixture &f = fixture();
    // Both calls write into the same buffer, and the second overwrites the first. Only the
    // buffer's size matters, and payloadPlain is the larger input.
    std::vector<unsigned char> out(f.payloadPlain.size() + 32);
    for (auto _ : state) {
        bareAes(true, f.perMessagePassword, bytesOf(f.payloadPlain), int(f.payloadPlain.size()), out.data());
        // Second layer: the per-message password encrypted under the device's shared key, as a
        // seal does after encrypting the payload.
        bareAes(true, f.device.sharedKey, bytesOf(f.perMessagePassword), int(f.perMessagePassword.size()), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Bare_AesDecryptTwo(benchmark::State &state)
{
    const Fixture &f = fixture();
    std::vector<unsigned char> out(f.payloadCipher.size() + 32);
    for (auto _ : state) {
        // The order mirrors an open: first recover the password with the shared key, then decrypt
        // the payload with it.
        bareAes(false, f.backend.sharedKey, f.passwordCipher.data(), int(f.passwordCipher.size()), out.data());
        bareAes(false, f.perMessagePassword, f.payloadCipher.data(), int(f.payloadCipher.size()), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

// The sums, measured as one loop body so that they can be compared directly with the operations.
void BM_Bare_SealSum(benchmark::State &state)
{
    const Fixture &f = fixture();
    std::vector<unsigned char> out(f.payloadPlain.size() + 32);
    unsigned char digest[32];
    unsigned char signature[64];
    for (auto _ : state) {
        // One seal's bare work in a single body: hash the data, sign the hash, then encrypt the
        // payload and the password.
        bareSha256(f.dataText, digest);
        bareSign(f.device.signingKey.get(), f.dataHash, signature);
        bareAes(true, f.perMessagePassword, bytesOf(f.payloadPlain), int(f.payloadPlain.size()), out.data());
        bareAes(true, f.device.sharedKey, bytesOf(f.perMessagePassword), int(f.perMessagePassword.size()), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(digest);
        benchmark::DoNotOptimize(signature);
    }
}

void BM_Bare_OpenSum(benchmark::State &state)
{
    const Fixture &f = fixture();
    std::vector<unsigned char> out(f.payloadCipher.size() + 32);
    unsigned char digest[32];
    for (auto _ : state) {
        bareAes(false, f.backend.sharedKey, f.passwordCipher.data(), int(f.passwordCipher.size()), out.data());
        bareAes(false, f.perMessagePassword, f.payloadCipher.data(), int(f.payloadCipher.size()), out.data());
        bareSha256(f.dataText, digest);
        // The verification uses the backend's key for the device, applied to the hash that the
        // device signed.
        if (!bareVerify(f.backend.peerVerifyKey.get(), f.dataHash, f.signature))
            state.SkipWithError("verify failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(digest);
    }
}

// ---- Paired: each iteration runs the operation and then its bare calls, timing both on the thread's
// CPU clock, so that both see the same machine load; reports both means and their ratio. ----

std::int64_t threadCpuNs()
{
    // CLOCK_THREAD_CPUTIME_ID counts only this thread's CPU time, so time spent descheduled is
    // excluded. For example, 2 s and 500 ns become 2,000,000,500.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

template <typename Op, typename Bare>
void paired(benchmark::State &state, Op op, Bare bare)
{
    std::int64_t opNs = 0;
    std::int64_t bareNs = 0;
    for (auto _ : state) {
        // t0..t1 brackets the operation and t1..t2 the bare calls. Google Benchmark's own timing
        // covers both halves together.
        const std::int64_t t0 = threadCpuNs();
        op();
        const std::int64_t t1 = threadCpuNs();
        bare();
        const std::int64_t t2 = threadCpuNs();
        opNs += t1 - t0;
        bareNs += t2 - t1;
    }
    // Means per iteration in microseconds: 5,000,000 ns over 1,000 iterations gives op_us 5.0.
    // ratio is op over bare, or 0 when bare measured nothing, which avoids dividing by zero.
    const double n = double(state.iterations());
    state.counters["op_us"] = double(opNs) / n / 1000.0;
    state.counters["bare_us"] = double(bareNs) / n / 1000.0;
    state.counters["ratio"] = bareNs > 0 ? double(opNs) / double(bareNs) : 0.0;
}

void sealSum(const Fixture &f, const EnvelopeKeys &keys)
{
    // Allocated on each thread's first call, sized from the single fixture, so the allocation
    // stays out of later timings.
    static thread_local std::vector<unsigned char> out(f.payloadPlain.size() + 32);
    unsigned char digest[32];
    unsigned char signature[64];
    bareSha256(f.dataText, digest);
    bareSign(keys.signingKey.get(), f.dataHash, signature);
    bareAes(true, f.perMessagePassword, bytesOf(f.payloadPlain), int(f.payloadPlain.size()), out.data());
    bareAes(true, keys.sharedKey, bytesOf(f.perMessagePassword), int(f.perMessagePassword.size()), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(digest);
    benchmark::DoNotOptimize(signature);
}

void openSum(const Fixture &f, const EnvelopeKeys &keys)
{
    static thread_local std::vector<unsigned char> out(f.payloadCipher.size() + 32);
    unsigned char digest[32];
    // Opens with the given keys' shared key, then with the per-message password.
    bareAes(false, keys.sharedKey, f.passwordCipher.data(), int(f.passwordCipher.size()), out.data());
    bareAes(false, f.perMessagePassword, f.payloadCipher.data(), int(f.payloadCipher.size()), out.data());
    bareSha256(f.dataText, digest);
    // Unlike BM_Bare_OpenSum, a failed verify here aborts the binary.
    if (!bareVerify(keys.peerVerifyKey.get(), f.dataHash, f.signature))
        fail("verify");
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(digest);
}

void BM_Paired_DeviceSeal(benchmark::State &state)
{
    const Fixture &f = fixture();
    // The op lambda discards its result through DoNotOptimize. The bare lambda runs the seal sum
    // with the same keys.
    paired(state, [&] { benchmark::DoNotOptimize(createEncryptedObjectFromMap(f.request, f.device)); },
           [&] { sealSum(f, f.device); });
}

void BM_Paired_BackendSeal(benchmark::State &state)
{
    const Fixture &f = fixture();
    paired(state, [&] { benchmark::DoNotOptimize(createEncryptedObjectFromMap(f.request, f.backend)); },
           [&] { sealSum(f, f.backend); });
}

void BM_Paired_BackendOpen(benchmark::State &state)
{
    const Fixture &f = fixture();
    paired(state, [&] { benchmark::DoNotOptimize(decryptEncryptedObjectToMap(f.fromDevice, f.backend)); },
           [&] { openSum(f, f.backend); });
}

void BM_Paired_DeviceOpen(benchmark::State &state)
{
    const Fixture &f = fixture();
    // The bare calls run on inputs of the same sizes (one Ed25519 verify costs the same for either key).
    paired(state, [&] { benchmark::DoNotOptimize(decryptEncryptedObjectToMap(f.fromBackend, f.device)); },
           [&] { openSum(f, f.backend); });
}

}  // namespace

// Registration order is run order, so the paired benchmarks run first.
BENCHMARK(BM_Paired_DeviceSeal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paired_BackendSeal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paired_BackendOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paired_DeviceOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeviceSeal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackendOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackendSeal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeviceOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bare_Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bare_Verify)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bare_Sha256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bare_AesEncryptTwo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bare_AesDecryptTwo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bare_SealSum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bare_OpenSum)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
