// The status messages read their status elements in the form of the
// protocolVersion the peer wrote: from 2 on with the session's identity,
// connection time, user, end points and the transfer's labels, start time
// and data direction; under 1 (or none) without them.
#include "message_cases.h"
#include "message_fields.h"
#include "message_samples.h"

#include "support/failure_text.h"

#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Samples;

// The golden document with the message element's protocolVersion set to
// the text, or removed for null.
template <typename Read>
auto ReadWithVersion(const char* golden, bool isRequest, const char* protocolVersion, Read read)
{
    // Owns the parsed document that the element belongs to, so it has to live until read has
    // returned. The attribute is changed after parsing, which leaves the golden text itself
    // untouched.
    const ReceivedMessage received(golden, isRequest);
    if (protocolVersion == nullptr)
        received.Element()->DeleteAttribute("protocolVersion");
    else
        received.Element()->SetAttribute("protocolVersion", protocolVersion);
    return read(received.Element());
}

// Expects a status that was written from Status() and read in the older form. The fields left out
// must have their empty or default values, and the rest must still equal the sample, which shows
// that the reader did not simply skip the element.
void ExpectVersion1Form(const Common::Channel::OverallStatus& status)
{
    EXPECT_TRUE(status.GetSessionID().IsEmpty());
    EXPECT_TRUE(status.GetVeltraneID().IsEmpty());
    EXPECT_EQ(status.GetConnectionTime(), Pal::Time::DateTimeOffset());
    EXPECT_EQ(status.GetUserName(), "");
    EXPECT_EQ(status.GetLocalEndPointAddress(), "");
    EXPECT_EQ(status.GetRemoteEndPointAddress(), "");
    // What every version carries.
    EXPECT_EQ(status.GetDiskStatusList(), Status().GetDiskStatusList());
    EXPECT_EQ(status.GetMountPointsVersion(), boost::optional<std::int32_t>(7));
    EXPECT_EQ(status.GetPendingJobsSnapshots(), Status().GetPendingJobsSnapshots());
    const auto* transfer = status.GetTransferStatus();
    // Stops this helper before the null pointer would be used. A fatal assertion returns from the
    // helper alone, so the calling test goes on.
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->sourceLabel, "");
    EXPECT_EQ(transfer->destinationLabel, "");
    EXPECT_FALSE(transfer->dataTransferDirection);
    EXPECT_EQ(transfer->startTime, Pal::Time::DateTimeOffset());
    EXPECT_EQ(transfer->transferID, Status().GetTransferStatus()->transferID);
    EXPECT_EQ(transfer->transferName, "Holiday Photos");
    EXPECT_EQ(transfer->bytesTransferred, 524288);
    EXPECT_EQ(transfer->transferState, 1u);
}

// The parameter is the attribute's text, with nullptr for an element without the attribute. Both
// have to lead to the older form.
class StatusAnswerVersion : public ::testing::TestWithParam<const char*> {};

TEST_P(StatusAnswerVersion, Version1FormLeavesOutTheSessionsIdentity)
{
    const auto read = ReadWithVersion(Goldens::OverallStatusResponse, false, GetParam(), &ReadOverallStatusResponse);

    ExpectVersion1Form(read->overallStatus);
    // The golden was changed to 1 or to no version, yet the message says 2: the attribute selects
    // the form of the status but is not copied into this member.
    EXPECT_EQ(read->protocolVersion, 2);
}

TEST_P(StatusAnswerVersion, Version1FormOfEverySession)
{
    const auto read = ReadWithVersion(Goldens::GetOverallStatusOfAllSessionsResponse, false, GetParam(),
                                      &ReadGetOverallStatusOfAllSessionsResponse);

    ASSERT_EQ(read->overallStatuses.size(), 2u);
    ExpectVersion1Form(read->overallStatuses[0]);
    // The idle session has no transfer, so ExpectVersion1Form would fail on it. The sample's user
    // is bob, and an empty name shows that the older form applies to the second entry too.
    EXPECT_EQ(read->overallStatuses[1].GetUserName(), "");
}

TEST_P(StatusAnswerVersion, Version1FormOfAClientsPushedStatus)
{
    const auto read = ReadWithVersion(Goldens::SetClientUploadTransferOverallStatusRequest, true, GetParam(),
                                      &ReadSetClientUploadTransferOverallStatusRequest);

    ExpectVersion1Form(read->overallStatus);
    // These jobs are the message's own list beside the status, and they arrive complete in the
    // older form as well.
    EXPECT_EQ(read->pendingJobsSnapshots, std::vector<Types::Job::PendingJobSnapshot>{Job()});
    EXPECT_EQ(read->protocolVersion, 2);
}

INSTANTIATE_TEST_SUITE_P(OneOrNone, StatusAnswerVersion, ::testing::Values("1", nullptr),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // A null pointer cannot be turned into a string, so it gets a name of
                             // its own.
                             return std::string(info.param == nullptr ? "Missing" : "One");
                         });

// Runs with 2 and with 3, so a peer with a higher version is read like one with version 2.
class StatusAnswerFullVersion : public ::testing::TestWithParam<const char*> {};

TEST_P(StatusAnswerFullVersion, ReadsEveryField)
{
    const auto one = ReadWithVersion(Goldens::OverallStatusResponse, false, GetParam(), &ReadOverallStatusResponse);
    EXPECT_TRUE(Fields(one->overallStatus) == Fields(Status()));

    const auto all = ReadWithVersion(Goldens::GetOverallStatusOfAllSessionsResponse, false, GetParam(),
                                     &ReadGetOverallStatusOfAllSessionsResponse);
    // The extra parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(all->overallStatuses, (std::vector<Common::Channel::OverallStatus>{Status(), IdleStatus()}));

    const auto pushed = ReadWithVersion(Goldens::SetClientUploadTransferOverallStatusRequest, true, GetParam(),
                                        &ReadSetClientUploadTransferOverallStatusRequest);
    EXPECT_EQ(pushed->overallStatus, Status());
}

INSTANTIATE_TEST_SUITE_P(TwoAndAbove, StatusAnswerFullVersion, ::testing::Values("2", "3"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("Version") + info.param;
                         });

TEST(StatusVersion, RefusesAVersionBelowOne)
{
    // 0 is the nearest value below the allowed range and -3 a negative one. They go through an
    // answer and a request, so both readers are shown to refuse, whereas a missing attribute
    // counts as version 1.
    EXPECT_EQ(TestSupport::FailureOf([] {
                  ReadWithVersion(Goldens::OverallStatusResponse, false, "0", &ReadOverallStatusResponse);
              }),
              "Invalid version number");
    EXPECT_EQ(TestSupport::FailureOf([] {
                  ReadWithVersion(Goldens::SetClientUploadTransferOverallStatusRequest, true, "-3",
                                  &ReadSetClientUploadTransferOverallStatusRequest);
              }),
              "Invalid version number");
}

// Only the status elements depend on the version: a mount point status
// answer reads alike under any.
TEST(StatusVersion, MountPointStatusReadsAlikeUnderAnyVersion)
{
    const auto one = ReadWithVersion(Goldens::GetMountPointStatusResponse, false, "1", &ReadGetMountPointStatusResponse);
    const auto two = ReadWithVersion(Goldens::GetMountPointStatusResponse, false, "2", &ReadGetMountPointStatusResponse);

    EXPECT_TRUE(Fields(*one) == Fields(*two));
    // The document said 2, but the message keeps 1, the reverse of the status messages, which keep
    // 2 when the document says 1.
    EXPECT_EQ(two->protocolVersion, 1);
}

} // namespace
