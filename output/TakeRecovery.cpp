#include "output/TakeRecovery.h"

#include "engine/src/core/Log.h"
#include "output/TakeFiles.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oru {
namespace {

constexpr std::string_view kHeader = "{\n\"frames\": [\n";
constexpr std::string_view kClosing = "]\n}\n";

std::string reasonOf(int errorNumber) {
    return std::generic_category().message(errorNumber);
}

// An open part file under its lock.
class PartFile {
public:
    ~PartFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // False with `error` when it cannot be opened; `busy` when a live recorder holds it.
    bool open(const std::filesystem::path& path, bool& busy, std::string& error) {
        path_ = path;
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) {
            error = "cannot open " + path.string() + ": " + reasonOf(errno);
            return false;
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            busy = errno == EWOULDBLOCK;
            error = busy ? path.string() + " is being recorded" : "cannot lock " + path.string() + ": " + reasonOf(errno);
            return false;
        }
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            error = "cannot read " + path.string() + ": " + reasonOf(errno);
            return false;
        }
        size_ = static_cast<std::uint64_t>(info.st_size);
        lastWrite_ = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        return true;
    }
    // The whole text, mapped read-only (empty for an empty file).
    std::string_view text() {
        if (size_ == 0)
            return {};
        if (map_ == nullptr) {
            void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
            if (mapped == MAP_FAILED)
                return {};
            map_ = mapped;
        }
        return {static_cast<const char*>(map_), size_};
    }
    void unmap() {
        if (map_ != nullptr)
            ::munmap(map_, size_);
        map_ = nullptr;
    }
    // Cuts the file to `length`, appends `ending`, syncs.
    bool cut(std::uint64_t length, std::string_view ending, std::string& error) {
        unmap();
        bool ok = ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
        for (std::size_t done = 0; ok && done < ending.size();) {
            const ssize_t written = ::pwrite(fd_, ending.data() + done, ending.size() - done,
                                             static_cast<off_t>(length + done));
            if (written < 0 && errno == EINTR)
                continue;
            ok = written > 0;
            done += ok ? static_cast<std::size_t>(written) : 0;
        }
        ok = ok && ::fsync(fd_) == 0;
        if (!ok)
            error = "cannot mend " + path_.string() + ": " + reasonOf(errno);
        return ok;
    }
    std::uint64_t size() const { return size_; }
    std::chrono::system_clock::time_point lastWrite() const { return lastWrite_; }

    PartFile() = default;
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    void* map_ = nullptr;
    std::chrono::system_clock::time_point lastWrite_;
};

// Ends (offsets just after the "}") of the whole records of a FramesJson part, in order;
// nothing when the text is not such a part.
//
// Records are found by their shape: an indented record closes with its only "}" at the start
// of a line (a line break inside a string is always escaped), followed by "," or "]". A part
// is written front to back, one whole frame per write, and synced as it grows, so only its
// tail can be torn: the shape and the absence of NUL bytes (the holes a power loss leaves)
// are checked for every record, and the last records are parsed until two in a row parse,
// dropping any that do not and all after them. Parsing every record would take about a
// minute for a 10-minute take on a busy machine; this takes the time of reading it.
std::optional<std::vector<std::uint64_t>> wholeRecordEnds(std::string_view text) {
    if (text.size() < kHeader.size())
        // Torn while the part was being created: a take without frames.
        return kHeader.substr(0, text.size()) == text ? std::optional(std::vector<std::uint64_t>{}) : std::nullopt;
    if (text.substr(0, kHeader.size()) != kHeader)
        return std::nullopt;
    std::vector<std::uint64_t> starts;
    std::vector<std::uint64_t> ends;
    std::size_t position = kHeader.size();
    while (position < text.size()) {
        std::size_t start = position;
        if (!ends.empty()) {
            if (text[start] != ',')
                break;
            ++start;
        }
        if (start >= text.size() || text[start] != '{')
            break;
        const std::size_t close = text.find("\n}", start);
        if (close == std::string_view::npos)
            break;
        // What follows a record: "," and the next, the closing, or the end of a torn part.
        const char after = close + 2 < text.size() ? text[close + 2] : ']';
        if ((after != ',' && after != ']') || std::memchr(text.data() + start, '\0', close + 2 - start) != nullptr)
            break;
        position = close + 2;
        starts.push_back(start);
        ends.push_back(position);
    }
    int parsedInARow = 0;
    for (std::size_t i = ends.size(); i-- > 0 && parsedInARow < 2;) {
        if (nlohmann::json::accept(text.substr(starts[i], ends[i] - starts[i]))) {
            ++parsedInARow;
        } else {
            ends.resize(i);
            parsedInARow = 0;
        }
    }
    return ends;
}

// Ends (offsets after the "\n") of the header line and then of every whole row of a CSV part.
std::vector<std::uint64_t> wholeLineEnds(std::string_view text) {
    std::vector<std::uint64_t> ends;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t lineEnd = text.find('\n', position);
        if (lineEnd == std::string_view::npos)
            break;
        const std::string_view line = text.substr(position, lineEnd - position);
        // Our lines end with a comma; a line with a NUL is a hole a power loss left.
        if (line.empty() || line.back() != ',' || line.find('\0') != std::string_view::npos)
            break;
        position = lineEnd + 1;
        ends.push_back(position);
    }
    return ends;
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

struct PartPair {
    std::filesystem::path json;
    std::filesystem::path csv;
};

RecoveredTake recoverPair(const std::filesystem::path& folder, const std::string& partStem, const PartPair& pair) {
    RecoveredTake result;
    PartFile json;
    PartFile csv;
    bool busy = false;
    std::string error;
    if ((!pair.json.empty() && !json.open(pair.json, busy, error)) ||
        (!pair.csv.empty() && !csv.open(pair.csv, busy, error))) {
        result.message = busy ? "Take " + partStem + " is still being recorded; left alone" : "Cannot recover take " + partStem + ": " + error;
        return result;
    }
    const auto lastWrite = std::max(pair.json.empty() ? std::chrono::system_clock::time_point{} : json.lastWrite(),
                                    pair.csv.empty() ? std::chrono::system_clock::time_point{} : csv.lastWrite());

    std::optional<std::vector<std::uint64_t>> recordEnds;
    if (!pair.json.empty()) {
        const std::string_view text = json.text();
        if (json.size() > 0 && text.empty()) {
            result.message = "Cannot recover take " + partStem + ": cannot read " + pair.json.string();
            return result;
        }
        recordEnds = wholeRecordEnds(text);
        if (!recordEnds) {
            result.message = "Left " + pair.json.string() + " alone: not a recorded take";
            return result;
        }
    }
    std::vector<std::uint64_t> lineEnds;
    if (!pair.csv.empty()) {
        const std::string_view text = csv.text();
        if (csv.size() > 0 && text.empty()) {
            result.message = "Cannot recover take " + partStem + ": cannot read " + pair.csv.string();
            return result;
        }
        lineEnds = wholeLineEnds(text);
    }
    const std::uint64_t rows = lineEnds.empty() ? 0 : lineEnds.size() - 1;

    // Both files keep the frames they share (a kill between the two writes of a frame).
    std::uint64_t frames = recordEnds ? recordEnds->size() : rows;
    if (recordEnds && !pair.csv.empty())
        frames = std::min<std::uint64_t>(frames, rows);

    // A take without frames is cut back to nothing and written whole: header, closing.
    const std::string emptyTake = std::string(kHeader) + std::string(kClosing);
    if (recordEnds && !json.cut(frames > 0 ? (*recordEnds)[frames - 1] : 0, frames > 0 ? kClosing : std::string_view(emptyTake),
                                error)) {
        result.message = "Cannot recover take " + partStem + ": " + error;
        return result;
    }
    std::filesystem::path csvPart = pair.csv;
    if (!pair.csv.empty()) {
        if (frames == 0) {
            csv.unmap();
            std::error_code ignored;
            std::filesystem::remove(pair.csv, ignored);  // an empty take has no CSV
            csvPart.clear();
        } else if (!csv.cut(lineEnds[frames], {}, error)) {
            result.message = "Cannot recover take " + partStem + ": " + error;
            return result;
        }
    }
    if (pair.json.empty() && csvPart.empty()) {
        result.message = "Removed " + pair.csv.string() + ": it held no whole row";
        result.recovered = true;
        return result;
    }

    PublishedTake published;
    if (!publishTakeParts(folder, takeStemFromLocalTime(lastWrite), pair.json, csvPart, published, error)) {
        result.message = "Cannot recover take " + partStem + ": " + error;
        return result;
    }
    result.recovered = true;
    result.jsonPath = published.jsonPath;
    result.csvPath = published.csvPath;
    result.frameCount = frames;
    std::string names;
    for (const std::filesystem::path& path : {published.jsonPath, published.csvPath})
        if (!path.empty())
            names += (names.empty() ? "" : " and ") + path.filename().string();
    result.message = "Recovered an interrupted take: " + names + " (" + std::to_string(frames) + " frames)";
    return result;
}

} // namespace

std::vector<RecoveredTake> recoverTakeParts(const std::filesystem::path& folder) {
    const std::string jsonSuffix = std::string(kTakeJsonExtension) + std::string(kTakePartSuffix);
    const std::string csvSuffix = std::string(kTakeCsvExtension) + std::string(kTakePartSuffix);
    std::map<std::string, PartPair> pairs;  // by start stem, so takes are mended in start order
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code typeError;
        if (!entry->is_regular_file(typeError))
            continue;
        const std::string name = entry->path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;  // hidden: an offline writer's temporary file, not a take
        if (endsWith(name, jsonSuffix))
            pairs[name.substr(0, name.size() - jsonSuffix.size())].json = entry->path();
        else if (endsWith(name, csvSuffix))
            pairs[name.substr(0, name.size() - csvSuffix.size())].csv = entry->path();
    }
    std::vector<RecoveredTake> takes;
    if (error) {
        RecoveredTake failed;
        failed.message = "Cannot look for interrupted takes in " + folder.string() + ": " + error.message();
        takes.push_back(std::move(failed));
    }
    for (const auto& [stem, pair] : pairs) {
        RecoveredTake take;
        try {
            take = recoverPair(folder, stem, pair);
        } catch (const std::exception& exception) {
            take.message = "Cannot recover take " + stem + ": " + exception.what();
        }
        if (take.recovered)
            ILX_INFO("{}", take.message);
        else
            ILX_WARN("{}", take.message);
        takes.push_back(std::move(take));
    }
    return takes;
}

} // namespace oru
