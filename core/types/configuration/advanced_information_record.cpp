/*
 * Keeps a connection configuration behind a unique pointer that a move empties, so both getters
 * test the pointer and fall back to a default value.
 */
#include "core/types/configuration/advanced_information_record.h"

namespace Veltrane::Core::Types::Configuration {

AdvancedInformationRecord::AdvancedInformationRecord()
    : record_(std::make_unique<ConnectionConfiguration>())
{
}

AdvancedInformationRecord::AdvancedInformationRecord(const boost::optional<IO::ChannelType>& preferredChannelType)
    : record_(std::make_unique<ConnectionConfiguration>(preferredChannelType))
{
}

// Hands the pointer over and leaves other with a null one, the only way here that record_ becomes
// null.
AdvancedInformationRecord::AdvancedInformationRecord(AdvancedInformationRecord&& other) noexcept = default;
AdvancedInformationRecord& AdvancedInformationRecord::operator=(AdvancedInformationRecord&& other) noexcept = default;
AdvancedInformationRecord::~AdvancedInformationRecord() = default;

boost::optional<IO::ChannelType> AdvancedInformationRecord::GetPreferredChannelType() const
{
    return record_ ? record_->GetPreferredChannelType() : boost::none;
}

ConnectionConfiguration AdvancedInformationRecord::GetConnectionConfiguration() const
{
    // The caller gets a copy, so changing it does not reach the record.
    return record_ ? *record_ : ConnectionConfiguration();
}

} // namespace Veltrane::Core::Types::Configuration
