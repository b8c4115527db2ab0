// protect_user_data + unprotect_user_data of a token-sized document, beside a baseline measured
// in the same run: one plain AES-256-GCM seal and open of the same bytes with OpenSSL and a key
// in memory. With the in-memory key store the difference is the blob format; with the key file
// it adds reading the key from disk on every call. The counter "x_baseline" is the round trip
// time over the baseline time.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/user_data.hpp"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kToken =
    R"({"token":"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwiZ3VpbGQiOnRydWUsImlhdCI6MTcwMDAwMDAwMH0.)"
    R"(c2lnbmF0dXJlLW9mLXRoZS1wbGF0Zm9ybS10b2tlbg"})";

struct PlainGcm {
    std::array<std::uint8_t, 32> key{};
    PlainGcm() { RAND_bytes(key.data(), static_cast<int>(key.size())); }

    // Seal and open once, as the round trip does; returns the opened size.
    int round_trip(const std::string& text) const {
        std::array<std::uint8_t, 12> nonce{};
        std::array<std::uint8_t, 16> tag{};
        std::vector<std::uint8_t> sealed(text.size());
        std::vector<std::uint8_t> opened(text.size());
        RAND_bytes(nonce.data(), static_cast<int>(nonce.size()));
        int len = 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data());
        EVP_EncryptUpdate(ctx, sealed.data(), &len, reinterpret_cast<const std::uint8_t*>(text.data()),
                          static_cast<int>(text.size()));
        EVP_EncryptFinal_ex(ctx, sealed.data() + len, &len);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data());
        EVP_CIPHER_CTX_free(ctx);
        ctx = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data());
        EVP_DecryptUpdate(ctx, opened.data(), &len, sealed.data(), static_cast<int>(sealed.size()));
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data());
        const int ok = EVP_DecryptFinal_ex(ctx, opened.data() + len, &len);
        EVP_CIPHER_CTX_free(ctx);
        return ok == 1 ? static_cast<int>(opened.size()) : -1;
    }
};

double baseline_ns() {
    const PlainGcm gcm;
    std::size_t rounds = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    do {
        benchmark::DoNotOptimize(gcm.round_trip(kToken));
        ++rounds;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(50));
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(rounds);
}

void measure_round_trip(benchmark::State& state, platform::UserDataKeyStore& keys) {
    const double baseline = baseline_ns();
    const auto start = Clock::now();
    for (auto _ : state) {
        auto blob = platform::protect_user_data(keys, kToken);
        if (!blob) {
            state.SkipWithError(blob.error().c_str());
            return;
        }
        auto plain = platform::unprotect_user_data(keys, *blob);
        if (!plain) {
            state.SkipWithError(plain.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(plain);
    }
    const double round_trip_ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                                 static_cast<double>(state.iterations());
    state.counters["baseline_gcm_ns"] = baseline;
    state.counters["x_baseline"] = round_trip_ns / baseline;
}

void BM_RoundTripMemoryKey(benchmark::State& state) {
    platform::FakeUserDataKeyStore keys;
    measure_round_trip(state, keys);
}

void BM_RoundTripKeyFile(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "thevorn_bench_keys_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        auto keys = platform::open_user_data_key_file(pattern);
        measure_round_trip(state, *keys);
    }
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
}

void BM_PlainGcmBaseline(benchmark::State& state) {
    const PlainGcm gcm;
    for (auto _ : state) benchmark::DoNotOptimize(gcm.round_trip(kToken));
}

BENCHMARK(BM_RoundTripMemoryKey);
BENCHMARK(BM_RoundTripKeyFile);
BENCHMARK(BM_PlainGcmBaseline);

}  // namespace
