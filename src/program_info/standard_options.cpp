#include "program_info/standard_options.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "program_info/program_version.h"

namespace brightmoor::program_info {

namespace {

// Our usage texts start "usage: NAME ..." with further forms indented under it, as printed on a usage
// error. For --help they take the GNU form, "Usage: NAME ..." and "  or:  NAME ...", which is what
// manual-page generators (help2man) read as the synopsis.
std::string HelpText(std::string_view usage, std::string_view programName) {
    std::string text;
    bool first = true, inSynopsis = false;
    while (!usage.empty()) {
        const std::size_t end = usage.find('\n');
        std::string_view line = usage.substr(0, end);
        usage = end == std::string_view::npos ? std::string_view{} : usage.substr(end + 1);
        const std::size_t indent = line.find_first_not_of(' ');
        const bool indented = indent != std::string_view::npos && indent > 0;
        if (first && line.starts_with("usage: ")) {
            text += "Usage: ";
            line.remove_prefix(7);
            inSynopsis = true;
        } else if (inSynopsis && indented && line.substr(indent).starts_with(programName) &&
                   line.substr(indent + programName.size()).starts_with(' ')) {
            text += "  or:  ";
            line.remove_prefix(indent);
        } else if (inSynopsis && indented && !text.empty()) {
            // A form too long for one line goes on under it; the synopsis wants it whole.
            text.back() = ' ';
            line.remove_prefix(indent);
        } else {
            inSynopsis = false;
        }
        first = false;
        text += line;
        text += '\n';
    }
    return text;
}

}  // namespace

bool AnswerStandardOption(int argc, char** argv, std::string_view programName, std::string_view usage) {
    if (argc < 2)
        return false;
    const std::string_view option = argv[1];
    if (option == "--version") {
        std::printf("%.*s %s\n", static_cast<int>(programName.size()), programName.data(), kProgramVersion);
        return true;
    }
    if (option == "--help" || option == "-h") {
        const std::string text = HelpText(usage, programName);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return true;
    }
    return false;
}

}  // namespace brightmoor::program_info
