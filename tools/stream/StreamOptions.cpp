/*
 * Defines the vornix-stream command line on a CLI::App and turns it into StreamOptions. Both
 * streamHelpText and parseStreamOptions build a fresh app through defineStreamOptions, so the help
 * text and the parser always describe the same options. Each option callback writes its override
 * straight into the StreamOptions, so an option not given leaves its optional empty and the
 * settings file's value stands. The project folder is gathered as a list, and its count is checked
 * only after parsing succeeds.
 */
#include "tools/stream/StreamOptions.h"

#include "retarget/RootScale.h"

#include "tools/common/CommandLine.h"

#include <vector>

namespace oru::tools {
namespace {

// Every option of vornix-stream, in --help order.
void defineStreamOptions(CLI::App& app, StreamOptions& options, std::vector<std::string>& projects) {
    // The program's name, usage line, description and exit-status text are shown by --help ahead
    // of the options.
    describeProgram(app, {
        "vornix-stream",
        "[options] PROJECT_FOLDER",
        "Drives a robot live from a mocap stream, without a window. Connects to the mocap server of the\n"
        "settings, retargets every avatar update with the project's \"retarget.json\" and sends the solved\n"
        "frame as one JSON datagram to the robot controller on 127.0.0.1:9870, 90 times a second.\n"
        "Prints one status line a second (frames sent, send errors, avatar updates, mocap connection)\n"
        "and stops cleanly on Ctrl-C or SIGTERM. Started before its mocap server, it waits for it,\n"
        "trying once a second, and starts streaming when it comes up.\n"
        "\n"
        "The connection settings come from \"settings.json\" beside the executable; when that file does\n"
        "not exist it is created with the first-run values (TCP to 127.0.0.1:7003).\n",
        "Exit status: 0 after a stop by signal, 1 when streaming ended by an error, 2 when it cannot\n"
        "start and waiting would not help (a bad command line, a project without a valid\n"
        "retarget.json, settings that cannot be read).\n",
    });
    // Collected into a vector rather than a single string, so that zero or several folders still
    // parse and parseStreamOptions can name the fault.
    app.add_option("PROJECT_FOLDER", projects, "a robot project; its retarget.json is used");
    // The callbacks capture `options` by reference. Both callers keep the StreamOptions and the
    // app as locals of the same function, so the reference lives as long as the app does.
    app.add_option_function<std::string>("--settings", [&options](const std::string& value) {
           options.settingsFile = std::filesystem::path(value);
       }, "read the connection settings from FILE instead")->type_name("FILE");
    app.add_option_function<std::string>("--server", [&options](const std::string& value) {
           options.serverIP = value;
       }, "mocap server address (overrides \"serverIP\")")->type_name("IP");
    app.add_option_function<std::string>("--tcp-port", [&options](const std::string& value) {
           std::int32_t port = -1;
           // The range is 1 to 65535. For example, "0", "70000" and "abc" each reach refuseValue.
           if (!readNumber(value, port) || port < 1 || port > 65535)
               refuseValue("--tcp-port needs a port number from 1 to 65535, not \"" + value + "\"");
           options.tcpPort = port;
       }, "mocap server port (overrides \"tcpPort\"; also the server's UDP port)")->type_name("N");
    // This only ever sets useUdp to true. readSettings then forces useTCP off, and never turns it
    // on.
    app.add_flag("--udp", options.useUdp, "connect over UDP (local end \"localIP\":\"udpPort\" of the settings)");
    app.add_option_function<std::string>("--record", [&options](const std::string& value) {
           options.recordFolder = std::filesystem::path(value);
       }, "record every streamed frame into FOLDER (created when missing): a JSON and a CSV file\n"
          "named from the local time at the stop, as the editor's recorder writes them; takes an\n"
          "earlier run left unfinished there are mended first. Ctrl-C or SIGTERM ends the take and\n"
          "prints the file names.")->type_name("FOLDER");
    app.add_option_function<std::string>("--unit", [&options](const std::string& value) {
           // Centimetre is only a starting value; parseLengthUnit fills in the unit, including the
           // one that stands for auto.
           LengthUnit unit = LengthUnit::Centimetre;
           if (!parseLengthUnit(value, unit))
               refuseValue("--unit needs cm, m, mm, in or auto, not \"" + value + "\"");
           options.unit = unit;
       }, "the server's length unit (overrides \"positionUnit\", default cm); auto picks the one "
          "that makes the first update's legs a human leg of 0.9 m")->type_name("UNIT");
    app.add_option_function<std::string>("--root-scale", [&options](const std::string& value) {
           double scale = 1.0;
           bool automatic = false;
           if (!parseRootScale(value, scale, automatic))
               refuseValue("--root-scale needs a number from above 0 to 100 or auto, not \"" + value + "\"");
           // The two fields are set together: "0.8" gives rootScale 0.8f and automatic false,
           // while "auto" gives an empty rootScale and automatic true. So a later --root-scale
           // fully replaces an earlier one.
           options.automaticRootScale = automatic;
           options.rootScale = automatic ? std::nullopt : std::optional<float>(static_cast<float>(scale));
       }, "scales the root's position about the first update's ground point (overrides "
          "retarget.json's \"rootScale\"); auto: the robot's leg (hip to ankle, or the project's "
          "legLength) over the performer's (hips to feet) of the first update")->type_name("S|auto");
}

} // namespace

std::string streamHelpText() {
    // These options and projects exist only so the app can be built; nothing parses into them.
    StreamOptions options;
    std::vector<std::string> projects;
    CLI::App app;
    defineStreamOptions(app, options, projects);
    return app.help();
}

std::optional<StreamOptions> parseStreamOptions(int argc, const char* const* argv,
                                                std::string& error, bool& helpRequested) {
    // Cleared first so that every return path other than --help reports false.
    helpRequested = false;
    StreamOptions options;
    std::vector<std::string> projects;
    CLI::App app;
    defineStreamOptions(app, options, projects);
    switch (parseCommandLine(app, argc, argv, error)) {
    case ParseOutcome::HelpRequested:
        helpRequested = true;
        return std::nullopt;
    case ParseOutcome::Failed:
        return std::nullopt;
    case ParseOutcome::Parsed:
        break;
    }
    // Checked before the empty case. For example, "a b" gives the error "more than one project
    // folder given: b".
    if (projects.size() > 1) {
        error = "more than one project folder given: " + projects[1];
        return std::nullopt;
    }
    if (projects.empty()) {
        error = "no project folder given";
        return std::nullopt;
    }
    // Exactly one folder remains at this point.
    options.projectFolder = std::filesystem::path(projects.front());
    return options;
}

} // namespace oru::tools
