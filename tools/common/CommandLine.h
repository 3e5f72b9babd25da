#pragma once

// The programs' command lines, on CLI11: one layout of --help and one wording of failures for
// every program. Each program keeps all its options in one define function next to its
// options record; parsing goes through parseCommandLine.

#include <CLI/CLI.hpp>

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

namespace oru::tools {

// What --help shows around the option list CLI11 makes from the definitions.
struct ProgramHelp {
    std::string name;         // "vornix-play"
    std::string usage;        // the usage line after the name
    std::string description;  // paragraphs between the usage line and the options
    std::string footer;       // paragraphs after the options (exit statuses and such)
};

// Sets the program's name, help layout and the -h / --help flag on `app`.
void describeProgram(CLI::App& app, const ProgramHelp& help);

enum class ParseOutcome {
    Parsed,         // every argument taken
    HelpRequested,  // -h or --help: the caller prints app.help() and exits 0
    Failed,         // `error` says why, in one line
};

// Parses argv (argv[0] is the program). Failures read the same in every program:
// "OPTION needs a value", "unknown option OPTION", or the message an option's own check gave
// (checks throw CLI::ValidationError with their whole message, see refuseValue).
ParseOutcome parseCommandLine(CLI::App& app, int argc, const char* const* argv, std::string& error);

// Ends an option's check with `message` as the failure of the command line.
[[noreturn]] void refuseValue(std::string message);

// A whole number or a real in `text`, locale-independent (std::from_chars): the whole text, no
// sign but '-', no base prefix. False for anything else.
template <typename Number>
bool readNumber(std::string_view text, Number& out) {
    Number value{};
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || code != std::errc() || end != text.data() + text.size())
        return false;
    out = value;
    return true;
}

} // namespace oru::tools
