#pragma once

#include "pal/diagnostics/non_copyable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Pal::Cryptography {

// A message digest: Initialize, any number of Updates, Finalize. After
// Finalize the digest must be initialized again before reuse.
class IHash {
public:
    virtual ~IHash() = default;
    virtual void Initialize() = 0;
    virtual void Update(const std::vector<std::uint8_t>& bytes) = 0;
    // Any length; large inputs are fed to the library in pieces.
    virtual void Update(const void* data, std::size_t length) = 0;
    // The digest, exactly as long as the algorithm's digest size.
    virtual std::vector<std::uint8_t> Finalize() = 0;
    virtual const char* Name() const = 0;
};

// The OpenSSL EVP digest shared by the three algorithms below.
class EvpHash : public IHash, private NonCopyable {
public:
    ~EvpHash() override;

    void Initialize() override;
    void Update(const std::vector<std::uint8_t>& bytes) override;
    void Update(const void* data, std::size_t length) override;
    std::vector<std::uint8_t> Finalize() override;

protected:
    enum class Algorithm { Md5, Sha1, Sha256 };
    explicit EvpHash(Algorithm algorithm);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The one-shot forms: a fresh digest, one update, the result.
template <typename Hash>
class OneShot {
public:
    static std::vector<std::uint8_t> Compute(const std::vector<std::uint8_t>& bytes)
    {
        return Compute(bytes.data(), bytes.size());
    }
    static std::vector<std::uint8_t> Compute(const std::string& bytes) { return Compute(bytes.data(), bytes.size()); }

private:
    static std::vector<std::uint8_t> Compute(const void* data, std::size_t length)
    {
        Hash hash;
        hash.Initialize();
        hash.Update(data, length);
        return hash.Finalize();
    }
};

// 16 bytes, "md5".
class MD5 final : public EvpHash, public OneShot<MD5> {
public:
    MD5();
    const char* Name() const override;
    // Upper-case hexadecimal.
    static std::string ComputeHex(const std::string& bytes);
};

// 20 bytes, "sha1".
class SHA1 final : public EvpHash, public OneShot<SHA1> {
public:
    SHA1();
    const char* Name() const override;
    // Lower-case hexadecimal.
    static std::string ComputeHex(const std::string& bytes);
};

// SHA-256: 32 bytes, "sha2".
class SHA2 final : public EvpHash, public OneShot<SHA2> {
public:
    SHA2();
    const char* Name() const override;
    // Lower-case hexadecimal.
    static std::string ComputeHex(const std::string& bytes);
};

} // namespace Pal::Cryptography
