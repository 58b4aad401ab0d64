// Records that the programs store and read back, where a damaged or
// planted file hands the reader anything. The input's first byte picks
// the record, the rest is its stored bytes:
// - 0: a part file's source record, as the extended attribute of a part
//   file in a receiving folder. It reads back as it was written, decodes
//   only as it encodes, and the part file resumes exactly when the record
//   names the announced source;
// - 1: a stored password digest, after the user name and the password
//   (each a length byte and its bytes). A failure says nothing of the
//   digest after its form ("$M$", "$S$"), only the digest of that name and
//   password verifies, in either case of its hex digits;
// - 2: the host's share store file. A list that reads is written and read
//   back the same.

#include "apps/server-host/share_store.h"
#include "core/types/io/part_file.h"
#include "core/types/io/part_file_source.h"
#include "core/types/io/resume_data.h"
#include "core/types/io/wire_page.h"
#include "fuzz/fuzz_support.h"
#include "pal/cryptography/password_digest.h"
#include "pal/io/extended_attributes.h"
#include "pal/io/file_handle.h"
#include "pal/text/string_utils.h"

#include <boost/optional.hpp>

#include <cctype>
#include <exception>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace IO = Veltrane::Core::Types::IO;
namespace Host = Veltrane::Applications::ServerHost;

enum class Record : std::uint8_t { PartFileSource, PasswordDigest, Shares, Count };

// A receiving folder with one part file of one page, whose record each
// input replaces.
class PartFileFolder {
public:
    PartFileFolder()
    {
        TestSupport::WriteFile(Part(), std::string(static_cast<std::size_t>(IO::WirePageSize), 'p'));
        part_.Open(Part(), Pal::IO::OpenFlags::ReadWrite);
    }

    const std::string& Path() const { return folder_.Path(); }
    int Descriptor() const { return part_.GetDescriptor(); }
    static std::string FileName() { return "file.bin"; }

private:
    std::string Part() const { return folder_ / IO::PartFile::AddSuffix(FileName()); }

    TestSupport::TempDir folder_;
    Pal::IO::FileHandle part_;
};

bool IsTime(std::int64_t seconds)
{
    return seconds >= 0 && seconds <= Pal::Time::UtcDateTime::MaxValue().WholeSeconds();
}

void CheckPartFileSource(const std::string& value)
{
    static const PartFileFolder folder;
    if (!Pal::IO::ExtendedAttributes::Set(folder.Descriptor(), IO::PartFileSource::AttributeName(), value))
        return; // longer than the file system keeps
    FuzzSupport::Expect(Pal::IO::ExtendedAttributes::Get(folder.Descriptor(), IO::PartFileSource::AttributeName()) ==
                            value,
                        "an extended attribute reads back whole");
    const auto decoded = IO::PartFileSource::Decode(value);
    FuzzSupport::Expect(!decoded || (decoded->size >= 0 && decoded->Encode() == value),
                        "a source record decodes only from the text it encodes to");

    // The file as a listing announces it: the recorded source where there
    // is one the list can carry, else another.
    const bool announcesRecorded = decoded && IsTime(decoded->lastWriteSeconds);
    const std::int64_t size = announcesRecorded ? decoded->size : IO::WirePageSize;
    const std::int64_t seconds = announcesRecorded ? decoded->lastWriteSeconds : 0;
    const IO::RelativeFileInformation file(PartFileFolder::FileName(), size, 0644,
                                           Pal::Time::UtcDateTime::FromWholeSeconds(seconds),
                                           false);
    const auto resumed = IO::CollectResumeData(folder.Path(), {file});
    FuzzSupport::Expect(resumed.size() == (announcesRecorded && size >= IO::WirePageSize ? 1u : 0u),
                        "a part file resumes exactly when its record names the announced source");
}

void CheckPasswordDigest(FuzzSupport::InputReader& input)
{
    const std::string userName = input.Bytes(input.Byte());
    const std::string password = input.Bytes(input.Byte());
    const std::string stored = input.Rest();
    const auto failureOf = [&](const std::string& digest) -> boost::optional<std::string> {
        try {
            Pal::Cryptography::VerifyPasswordDigest(userName, password, digest);
        } catch (const std::exception& failure) {
            return std::string(failure.what());
        }
        return boost::none;
    };
    if (const auto failure = failureOf(stored)) {
        // The same text of another digest after its form: nothing of the
        // digest itself is in it.
        std::string other = stored;
        for (std::size_t i = 3; i < other.size(); ++i)
            other[i] = static_cast<char>(other[i] ^ 0x20);
        FuzzSupport::Expect(failureOf(other) == failure, "a failure never shows the stored digest");
        return;
    }
    const bool verified = Pal::Cryptography::VerifyPasswordDigest(userName, password, stored);
    const int algorithm = stored[1] == 'M' ? 0 : 2;
    const std::string digest = Pal::Cryptography::PasswordDigest(userName, password, algorithm);
    FuzzSupport::Expect(verified == Pal::StringUtils::EqualsIgnoreCase(stored, digest),
                        "only the digest of the user name and password verifies, in either case");
    // The hex digits after the form's "$M$" or "$S$".
    std::string lower = digest;
    for (std::size_t i = 3; i < lower.size(); ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
    FuzzSupport::Expect(Pal::Cryptography::VerifyPasswordDigest(userName, password, digest) &&
                            Pal::Cryptography::VerifyPasswordDigest(userName, password, lower) &&
                            !Pal::Cryptography::VerifyPasswordDigest(userName, password + "x", digest),
                        "a digest verifies its own password alone");
}

void CheckShares(const std::string& bytes)
{
    static const TestSupport::TempDir folder;
    const std::string stored = folder / "shares.xml";
    const std::string written = folder / "written.xml";
    TestSupport::WriteFile(stored, bytes);
    std::vector<IO::MountPointInformation> shares;
    try {
        shares = Host::ReadShares(stored);
    } catch (const std::exception&) {
        return;
    }
    Host::WriteShares(shares, written);
    FuzzSupport::Expect(Host::ReadShares(written) == shares, "the share store reads back what it writes");
}

std::vector<FuzzSupport::Seed> MakeSeeds();

} // namespace

VELTRANE_FUZZ_SEED_WRITER(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InputReader input(data, size);
    switch (static_cast<Record>(input.Byte() % static_cast<std::uint8_t>(Record::Count))) {
    case Record::PartFileSource:
        CheckPartFileSource(input.Rest());
        break;
    case Record::PasswordDigest:
        CheckPasswordDigest(input);
        break;
    case Record::Shares:
        CheckShares(input.Rest());
        break;
    case Record::Count:
        break;
    }
    return 0;
}

// Seeds: records as the code writes them, and each damaged in one way.
namespace {

std::string Of(Record record, const std::string& bytes)
{
    return std::string(1, static_cast<char>(record)) + bytes;
}

std::string DigestInput(const std::string& userName, const std::string& password, const std::string& stored)
{
    FuzzSupport::InputWriter writer;
    writer.Byte(static_cast<std::uint8_t>(Record::PasswordDigest))
        .Byte(static_cast<std::uint8_t>(userName.size()))
        .Bytes(userName)
        .Byte(static_cast<std::uint8_t>(password.size()))
        .Bytes(password)
        .Bytes(stored);
    return writer.Text();
}

std::string SharesFile(const std::vector<IO::MountPointInformation>& shares)
{
    const TestSupport::TempDir folder;
    Host::WriteShares(shares, folder / "shares.xml");
    return TestSupport::ReadFile(folder / "shares.xml");
}

std::vector<FuzzSupport::Seed> MakeSeeds()
{
    const auto at = [](std::int64_t seconds) {
        return Pal::Time::UtcDateTime::FromWholeSeconds(seconds);
    };
    const std::string record = IO::PartFileSource(20000, at(1600000000)).Encode();
    IO::PartFileSource extreme;
    extreme.size = std::numeric_limits<std::int64_t>::max();
    extreme.lastWriteSeconds = std::numeric_limits<std::int64_t>::min();
    const std::string md5 = Pal::Cryptography::PasswordDigest("alice", "alice's password", 0);
    const std::string sha = Pal::Cryptography::PasswordDigest("alice", "alice's password", 2);
    const std::string shares = SharesFile({{"Files", "/srv/files", false, "local"},
                                           {"Média & <more>", "/srv/files/média \"quoted\"", true, ""}});
    return {
        {"source_record", Of(Record::PartFileSource, record)},
        {"source_record_of_an_empty_file", Of(Record::PartFileSource, IO::PartFileSource(0, at(0)).Encode())},
        {"source_record_at_the_extremes", Of(Record::PartFileSource, extreme.Encode())},
        {"source_record_of_another_version", Of(Record::PartFileSource, "2" + record.substr(1))},
        {"source_record_without_a_time", Of(Record::PartFileSource, record.substr(0, record.rfind(' ')))},
        {"source_record_with_a_signed_size", Of(Record::PartFileSource, "1 -20000 1600000000")},
        {"digest_md5", DigestInput("alice", "alice's password", md5)},
        {"digest_sha256", DigestInput("alice", "alice's password", sha)},
        {"digest_of_another_password", DigestInput("alice", "another", sha)},
        {"digest_cut_short", DigestInput("alice", "alice's password", sha.substr(0, 10))},
        {"digest_of_an_unknown_algorithm", DigestInput("alice", "alice's password", "$X$" + sha.substr(3))},
        {"digest_without_its_form", DigestInput("alice", "alice's password", sha.substr(3))},
        {"digest_for_no_user_name", DigestInput("", "alice's password", sha)},
        {"shares", Of(Record::Shares, shares)},
        {"shares_none", Of(Record::Shares, SharesFile({}))},
        {"shares_cut_short", Of(Record::Shares, shares.substr(0, shares.size() / 2))},
    };
}

} // namespace
