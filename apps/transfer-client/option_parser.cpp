/*
 * Walks the argument list once and splits it into options, which go to the handler as they are
 * met, and operands, which are returned. Run classifies each word and hands option words to
 * ParseOptionWord, which picks the long form or the short cluster. They share the index next_, so
 * an option that takes its value from the following argument also removes that argument from Run's
 * view. A refused word is reported through the same handler and parsing goes on, unless the
 * handler throws.
 */
#include "apps/transfer-client/option_parser.h"

#include <cstdlib>

namespace Veltrane::Applications::DornavellCopy {

namespace {

class OptionParser {
public:
    OptionParser(const std::vector<std::string>& arguments, const std::vector<LongOption>& longOptions,
                 const std::string& shortOptions, std::ostream& errors, const OptionHandler& handler)
        : arguments_(arguments)
        , longOptions_(longOptions)
        , shortOptions_(shortOptions)
        , errors_(errors)
        , handler_(handler)
    {
    }

    std::vector<std::string> Run(OptionOrdering ordering)
    {
        std::vector<std::string> operands;
        // next_ starts at 1, past the program name, so an empty list must leave here: the insert
        // below would start beyond the end.
        if (arguments_.empty())
            return operands;
        while (next_ < arguments_.size()) {
            const std::string& word = arguments_[next_];
            if (word == "--") {
                ++next_;
                break;
            }
            if (word.size() < 2 || word[0] != '-') {
                if (ordering == OptionOrdering::RequireOrder)
                    break;
                operands.push_back(word);
                ++next_;
                continue;
            }
            // Advance before parsing, so that next_ already points at the argument a value would
            // be taken from.
            ++next_;
            ParseOptionWord(word);
        }
        // After "--" the index is past the marker, so the marker is dropped. When RequireOrder
        // stopped the loop, the index is still on the stopping word, which is kept as the first
        // operand.
        operands.insert(operands.end(), arguments_.begin() + static_cast<std::ptrdiff_t>(next_),
                        arguments_.end());
        return operands;
    }

private:
    void ParseOptionWord(const std::string& word)
    {
        const bool twoDashes = word[1] == '-';
        // A two-letter word of a known short option is never looked up as a
        // long name, as getopt_long_only does it.
        if (twoDashes || word.size() > 2 || !IsShortOption(word[1])) {
            const std::string prefix = twoDashes ? "--" : "-";
            const std::string body = word.substr(prefix.size());
            const std::size_t equals = body.find('=');
            // Without "=" the position is npos and substr yields the whole body; TakeLongOption
            // relies on the same npos to tell that no value was attached.
            const LongOption* option = FindLongOption(body.substr(0, equals));
            if (option != nullptr) {
                TakeLongOption(*option, prefix, body, equals);
                return;
            }
            // A one-dash word that matches no long name may still be a cluster, provided its first
            // letter is a short option: "-rv" gets through when "r" is one. With two dashes there
            // is no such second reading.
            if (twoDashes || !IsShortOption(body[0])) {
                Refuse(": unrecognized option '" + prefix + body + "'");
                return;
            }
        }
        ParseShortCluster(word);
    }

    void TakeLongOption(const LongOption& option, const std::string& prefix, const std::string& body,
                        std::size_t equals)
    {
        if (equals != std::string::npos) {
            // The "=" alone counts as an argument, so "--name=" is refused here even though
            // nothing follows it. For an option that takes a value, the same form passes an empty
            // string.
            if (!option.takesValue) {
                Refuse(": option '" + prefix + option.name + "' doesn't allow an argument");
                return;
            }
            handler_(option.code, body.substr(equals + 1));
            return;
        }
        if (!option.takesValue) {
            handler_(option.code, std::string());
            return;
        }
        if (next_ >= arguments_.size()) {
            // Always with two dashes, however the option was written.
            Refuse(": option '--" + option.name + "' requires an argument");
            return;
        }
        handler_(option.code, arguments_[next_++]);
    }

    void ParseShortCluster(const std::string& word)
    {
        // With shortOptions "vf:", "-vfout" reports v without a value and then f with "out", while
        // "-vf out" takes "out" from the next argument. An unknown letter is refused alone and the
        // letters after it are still read.
        for (std::size_t position = 1; position < word.size(); ++position) {
            const char letter = word[position];
            if (!IsShortOption(letter)) {
                Refuse(std::string(": invalid option -- '") + letter + "'");
                continue;
            }
            if (!TakesValue(letter)) {
                handler_(static_cast<unsigned char>(letter), std::string());
                continue;
            }
            if (position + 1 < word.size())
                handler_(static_cast<unsigned char>(letter), word.substr(position + 1));
            else if (next_ < arguments_.size())
                handler_(static_cast<unsigned char>(letter), arguments_[next_++]);
            else
                Refuse(std::string(": option requires an argument -- '") + letter + "'");
            // A letter that takes a value ends the cluster, since the rest of the word was its
            // value or there was no rest.
            return;
        }
    }

    const LongOption* FindLongOption(const std::string& name) const
    {
        // Names must match in full and with case; of two entries with the same name, the first
        // wins. The pointer refers into the caller's table.
        for (const auto& option : longOptions_)
            if (option.name == name)
                return &option;
        return nullptr;
    }

    // ':' only marks letters that take a value.
    bool IsShortOption(char letter) const
    {
        return letter != ':' && shortOptions_.find(letter) != std::string::npos;
    }

    bool TakesValue(char letter) const
    {
        // Call only for a letter IsShortOption accepted: for an absent one, find gives npos, and
        // adding 1 wraps to 0, so the test would look at the first character.
        const std::size_t position = shortOptions_.find(letter);
        return position + 1 < shortOptions_.size() && shortOptions_[position + 1] == ':';
    }

    void Refuse(const std::string& message)
    {
        // One write per line, so that the line never mixes with other output.
        errors_ << (arguments_.empty() ? std::string() : arguments_[0]) + message + "\n" << std::flush;
        handler_(InvalidOptionCode, std::string());
    }

    // References to the caller's objects, so the parser must not outlive them; ParseOptionList
    // creates and runs it within a single call.
    const std::vector<std::string>& arguments_;
    const std::vector<LongOption>& longOptions_;
    const std::string& shortOptions_;
    std::ostream& errors_;
    const OptionHandler& handler_;
    std::size_t next_ = 1; // the next argument to read
};

} // namespace

std::vector<std::string> ParseOptionList(const std::vector<std::string>& arguments,
                                         const std::vector<LongOption>& longOptions,
                                         const std::string& shortOptions, OptionOrdering ordering,
                                         std::ostream& errors, const OptionHandler& handler)
{
    return OptionParser(arguments, longOptions, shortOptions, errors, handler).Run(ordering);
}

OptionOrdering OrderingFromEnvironment()
{
    // Only the variable's presence counts; an empty value also selects RequireOrder.
    return std::getenv("POSIXLY_CORRECT") != nullptr ? OptionOrdering::RequireOrder : OptionOrdering::Permute;
}

} // namespace Veltrane::Applications::DornavellCopy
