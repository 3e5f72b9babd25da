/*
 * Gives every tool one help layout and one wording of failures on top of CLI11. describeProgram
 * installs a ProgramFormatter and lets unknown arguments through. parseCommandLine then turns
 * CLI11's exceptions and any leftover arguments into a ParseOutcome with a one-line message.
 * Option checks end through refuseValue, whose ValidationError reaches the caller through the
 * ParseError branch with its text unchanged.
 */
#include "tools/common/CommandLine.h"

#include <memory>
#include <sstream>
#include <utility>

namespace oru::tools {
namespace {

// usage line, description, CLI11's lists of arguments and options, footer.
class ProgramFormatter final : public CLI::Formatter {
public:
    explicit ProgramFormatter(std::string usage) : usage_(std::move(usage)) {}

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        // Subcommands keep CLI11's expanded form; only the top level gets the usage line built
        // here.
        if (mode == CLI::AppFormatMode::Sub)
            return make_expanded(app);
        std::ostringstream out;
        out << "usage: " << name << ' ' << usage_ << "\n\n";
        out << app->get_description();
        out << make_positionals(app);
        out << make_groups(app, mode);
        const std::string footer = app->get_footer();
        if (!footer.empty())
            out << '\n' << footer;
        return out.str();
    }

private:
    std::string usage_;
};

// "--jobs: 1 required TEXT missing" names the option before the colon.
std::string optionNamed(const std::string& message) {
    const std::size_t colon = message.find(':');
    // A message without a leading '-' or without a colon, such as one about a positional, gives an
    // empty name. The caller then keeps CLI11's whole text.
    if (colon == std::string::npos || message.empty() || message[0] != '-')
        return {};
    return message.substr(0, colon);
}

} // namespace

void describeProgram(CLI::App& app, const ProgramHelp& help) {
    app.name(help.name);
    app.description(help.description);
    app.footer(help.footer);
    auto formatter = std::make_shared<ProgramFormatter>(help.usage);
    formatter->column_width(22);
    formatter->label("OPTIONS", "Options");
    formatter->label("POSITIONALS", "Arguments");
    app.formatter(formatter);
    app.set_help_flag("-h,--help", "this text");
    // Unknown options are named by parseCommandLine in the common wording.
    app.allow_extras();
}

ParseOutcome parseCommandLine(CLI::App& app, int argc, const char* const* argv, std::string& error) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return ParseOutcome::HelpRequested;
    } catch (const CLI::ArgumentMismatch& failure) {
        const std::string option = optionNamed(failure.what());
        error = option.empty() ? std::string(failure.what()) : option + " needs a value";
        return ParseOutcome::Failed;
    } catch (const CLI::ParseError& failure) {
        error = failure.what();
        return ParseOutcome::Failed;
    }
    // Because allow_extras leaves unknown arguments to this loop, anything starting with '-' and
    // longer than one character is named as an unknown option. A lone "-" falls through to the
    // next check and counts as an unexpected argument.
    for (const std::string& extra : app.remaining()) {
        if (extra.size() > 1 && extra[0] == '-') {
            error = "unknown option " + extra;
            return ParseOutcome::Failed;
        }
    }
    if (!app.remaining().empty()) {
        error = "unexpected argument " + app.remaining().front();
        return ParseOutcome::Failed;
    }
    return ParseOutcome::Parsed;
}

void refuseValue(std::string message) {
    throw CLI::ValidationError(std::move(message));
}

} // namespace oru::tools
