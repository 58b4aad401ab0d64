/*
 * Computes MD5, SHA-1 and SHA-256 through OpenSSL's EVP interface. The constructor picks the
 * algorithm and allocates one context, which Initialize, Update and Finalize then share through
 * Impl. A started flag enforces their order: Initialize sets it, and Finalize or a failed step
 * clears it. The hex helpers at the end go through the one-shot Compute, so they use a fresh
 * object each time.
 */
#include "pal/cryptography/digest.h"

#include "pal/diagnostics/exception.h"
#include "pal/text/string_utils.h"
#include "pal/text/text_encoding.h"

#include <algorithm>
#include <new>

#include <openssl/evp.h>

namespace Pal::Cryptography {

namespace {

// EVP_DigestUpdate takes any size_t, but feeding bounded pieces keeps every
// call well inside what older and newer library versions handle alike.
constexpr std::size_t maximumUpdate = std::size_t(1) << 30;

} // namespace

struct EvpHash::Impl {
    EVP_MD_CTX* context = nullptr;
    // Points at a method table that OpenSSL owns, so only the context is freed in the destructor.
    const EVP_MD* digest = nullptr;
    // Updating or finishing a context that was never started is refused
    // here rather than left to the library.
    bool started = false;
};

EvpHash::EvpHash(Algorithm algorithm) : impl_(std::make_unique<Impl>())
{
    switch (algorithm) {
    case Algorithm::Md5:
        impl_->digest = EVP_md5();
        break;
    case Algorithm::Sha1:
        impl_->digest = EVP_sha1();
        break;
    case Algorithm::Sha256:
        impl_->digest = EVP_sha256();
        break;
    }
    impl_->context = EVP_MD_CTX_new();
    if (impl_->context == nullptr)
        throw std::bad_alloc();
}

EvpHash::~EvpHash()
{
    EVP_MD_CTX_free(impl_->context);
}

void EvpHash::Initialize()
{
    // Cleared first, so a failed start leaves the object refusing updates. Calling this in the
    // middle of a digest drops the input taken so far.
    impl_->started = false;
    if (EVP_DigestInit_ex(impl_->context, impl_->digest, nullptr) != 1)
        Pal::ThrowRuntimeException("Digest initialization failed.");
    impl_->started = true;
}

void EvpHash::Update(const std::vector<std::uint8_t>& bytes)
{
    Update(bytes.data(), bytes.size());
}

void EvpHash::Update(const void* data, std::size_t length)
{
    // Null with length 0 is accepted, because an empty vector may hand over a null pointer.
    if (!impl_->started || (data == nullptr && length != 0))
        Pal::ThrowRuntimeException("Digest update failed.");
    const auto* bytes = static_cast<const unsigned char*>(data);
    // An input of 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB; an empty input makes no library
    // call.
    while (length > 0) {
        const std::size_t piece = std::min(length, maximumUpdate);
        if (EVP_DigestUpdate(impl_->context, bytes, piece) != 1) {
            // The context may have taken part of the input, so it has to be initialized again
            // before further use.
            impl_->started = false;
            Pal::ThrowRuntimeException("Digest update failed.");
        }
        bytes += piece;
        length -= piece;
    }
}

std::vector<std::uint8_t> EvpHash::Finalize()
{
    if (!impl_->started)
        Pal::ThrowRuntimeException("Digest update failed.");
    // Cleared before the library call, so the object needs a new Initialize whether or not that
    // call succeeds.
    impl_->started = false;
    std::vector<std::uint8_t> digest(static_cast<std::size_t>(EVP_MD_get_size(impl_->digest)));
    unsigned int written = 0;
    if (EVP_DigestFinal_ex(impl_->context, digest.data(), &written) != 1 || written != digest.size())
        Pal::ThrowRuntimeException("Digest update failed.");
    return digest;
}

MD5::MD5() : EvpHash(Algorithm::Md5)
{
}

const char* MD5::Name() const
{
    return "md5";
}

std::string MD5::ComputeHex(const std::string& bytes)
{
    return Encoding::HexEncode(Compute(bytes));
}

SHA1::SHA1() : EvpHash(Algorithm::Sha1)
{
}

const char* SHA1::Name() const
{
    return "sha1";
}

std::string SHA1::ComputeHex(const std::string& bytes)
{
    // HexEncode writes upper-case digits, which MD5 keeps and the SHA forms lower.
    return StringUtils::ToLower(Encoding::HexEncode(Compute(bytes)));
}

SHA2::SHA2() : EvpHash(Algorithm::Sha256)
{
}

const char* SHA2::Name() const
{
    return "sha2";
}

std::string SHA2::ComputeHex(const std::string& bytes)
{
    return StringUtils::ToLower(Encoding::HexEncode(Compute(bytes)));
}

} // namespace Pal::Cryptography
