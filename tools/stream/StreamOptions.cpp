#include "tools/stream/StreamOptions.h"

#include <charconv>
#include <string_view>

namespace oru::tools {

std::string streamHelpText() {
    return R"(usage: vornix-stream [options] PROJECT_FOLDER

Drives a robot live from a mocap stream, without a window. Connects to the mocap server of the
settings, retargets every avatar update with the project's "retarget.json" and sends the solved
frame as one JSON datagram to the robot controller on 127.0.0.1:9870, 90 times a second.
Prints one status line a second (frames sent, send errors, avatar updates, mocap connection)
and stops cleanly on Ctrl-C or SIGTERM.

The connection settings come from "settings.json" beside the executable; when that file does
not exist it is created with the first-run values (TCP to 127.0.0.1:7003).

Options:
  --settings FILE   read the connection settings from FILE instead
  --server IP       mocap server address (overrides "serverIP")
  --tcp-port N      mocap server port (overrides "tcpPort"; also the server's UDP port)
  --udp             connect over UDP (local end "localIP":"udpPort" of the settings)
  --record FOLDER   record every streamed frame into FOLDER (created when missing): a JSON
                    and a CSV file named from the local time at the stop, as the editor's
                    recorder writes them; takes an earlier run left unfinished there are
                    mended first. Ctrl-C or SIGTERM ends the take and prints the file names.
  --help            this text

Exit status: 0 after a stop by signal, 1 when streaming could not start or ended by an error,
2 for a bad command line.
)";
}

std::optional<StreamOptions> parseStreamOptions(int argc, const char* const* argv,
                                                std::string& error, bool& helpRequested) {
    helpRequested = false;
    StreamOptions options;
    bool haveProject = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            helpRequested = true;
            return std::nullopt;
        }
        if (argument == "--udp") {
            options.useUdp = true;
            continue;
        }
        if (!argument.starts_with("--")) {
            if (haveProject) {
                error = "more than one project folder given: " + std::string(argument);
                return std::nullopt;
            }
            options.projectFolder = std::filesystem::path(std::string(argument));
            haveProject = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = std::string(argument) + " needs a value";
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        if (argument == "--settings") {
            options.settingsFile = std::filesystem::path(std::string(value));
        } else if (argument == "--record") {
            options.recordFolder = std::filesystem::path(std::string(value));
        } else if (argument == "--server") {
            options.serverIP = std::string(value);
        } else if (argument == "--tcp-port") {
            std::int32_t port = -1;
            const auto [end, code] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (code != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535) {
                error = "--tcp-port needs a port number from 1 to 65535, not \"" + std::string(value) + "\"";
                return std::nullopt;
            }
            options.tcpPort = port;
        } else {
            error = "unknown option " + std::string(argument);
            return std::nullopt;
        }
    }
    if (!haveProject) {
        error = "no project folder given";
        return std::nullopt;
    }
    return options;
}

} // namespace oru::tools
