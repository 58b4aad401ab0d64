// ISO 8601 dates and times from a peer (file times, expiry dates, report
// queries) or the account file: any text either gives a value or fails
// with an exception, and the printed form of every value reads back.

#include "fuzz/fuzz_support.h"
#include "pal/time/date_time_base.h"
#include "pal/time/date_time_offset.h"
#include "pal/time/iso8601.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text = FuzzSupport::AsText(data, size);
    Pal::Time::Iso8601::Fields fields;
    try {
        Pal::Time::Iso8601::SplitTime(text, fields);
    } catch (const std::exception&) {
    }
    try {
        Pal::Time::UtcDateTime value;
        if (Pal::Time::UtcDateTime::TryParse(text, &value))
            FuzzSupport::Expect(Pal::Time::UtcDateTime::TryParse(value.ToString(), &value),
                                "a printed date and time reads back");
    } catch (const std::exception&) {
    }
    try {
        const Pal::Time::DateTimeOffset value = Pal::Time::DateTimeOffset::Parse(text);
        Pal::Time::DateTimeOffset again;
        FuzzSupport::Expect(Pal::Time::DateTimeOffset::TryParse(value.ToString(), &again),
                            "a printed date, time and offset reads back");
        // Texts show times from the year 3000 on as the last second of 3000.
        FuzzSupport::Expect(again == value || value.GetYear() >= 3000, "a printed instant reads back as itself");
    } catch (const std::exception&) {
    }
    return 0;
}
