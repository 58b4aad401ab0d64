#pragma once

#include <string>

namespace Veltrane::Core::Common::Rpc {

// The text with the value of every secret attribute (cleartextPassword,
// passwordHash, connectionID, connectionCookie) replaced by "***". Works on
// any text, also on a document that does not parse, so that a failure or a
// trace can quote what was received or sent. A value cut off by the end of
// the text is masked to the end. Costs time in proportion to the text's
// length, however many secrets it holds.
std::string MaskSecrets(const std::string& xml);

} // namespace Veltrane::Core::Common::Rpc
