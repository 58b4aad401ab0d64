/*
 * Joins the text and its line feed before the stream sees either.
 */
#include "apps/transfer-client/output_line.h"

namespace Veltrane::Applications::DornavellCopy {

void WriteLine(std::ostream& stream, const std::string& text)
{
    stream << text + "\n" << std::flush;
}

} // namespace Veltrane::Applications::DornavellCopy
