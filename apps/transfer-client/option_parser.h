#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace Veltrane::Applications::DornavellCopy {

// One long option: its full name, whether it takes a value, and the code the
// handler receives for it.
struct LongOption {
    std::string name;
    bool takesValue;
    int code;
};

// Where option parsing stops: at the end, or with POSIXLY_CORRECT set at the
// first argument that is no option.
enum class OptionOrdering { Permute, RequireOrder };

// Called for each option in command-line order, with its code (the letter
// for a short option) and its value, empty for options without one.
using OptionHandler = std::function<void(int code, const std::string& value)>;

// The error code: the parser refused a word after writing its message.
constexpr int InvalidOptionCode = '?';

// The option rules of GNU getopt_long_only, except that a long name is only
// ever taken when given in full:
// - a long option is written with one dash or two, its value after "=" or
//   in the next argument (even one that begins with "-");
// - a one-dash word that is no long option is a cluster of the short
//   options; "f:" in shortOptions marks a letter with a value, taken from the
//   rest of the word or else from the next argument;
// - "--" ends the options, and "-" alone is no option.
// Errors are written to `errors` as glibc words them, prefixed with the
// program name (arguments[0]), except that a long option missing its value
// is always named with two dashes; each is reported to the handler as
// InvalidOptionCode. Returns the arguments that are no options, in order:
// those met among the options first, then those after the options end.
std::vector<std::string> ParseOptionList(const std::vector<std::string>& arguments,
                                         const std::vector<LongOption>& longOptions,
                                         const std::string& shortOptions, OptionOrdering ordering,
                                         std::ostream& errors, const OptionHandler& handler);

// RequireOrder when the environment variable POSIXLY_CORRECT is set.
OptionOrdering OrderingFromEnvironment();

} // namespace Veltrane::Applications::DornavellCopy
