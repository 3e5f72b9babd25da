#include "output/MotionFileWriter.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace oru {
namespace {

// Text is handed to the file in pieces of about this size, so a long take never sits whole
// in memory.
constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
// The disk is asked to write what the file holds once this much has gathered.
constexpr std::uint64_t kWritebackBytes = std::uint64_t{4} << 20;

std::string systemReason(int errorNumber) {
    return std::generic_category().message(errorNumber);
}

// A live part keeps this many frames' bytes (at least kLiveAheadMinBytes) prepared after its
// text: what the recording thread writes before the disk thread's next turn, with room for a
// late turn. Pages prepared and not yet written are written back as zeros at each sync.
constexpr std::uint64_t kLiveAheadFrames = 4;
constexpr std::uint64_t kLiveAheadMinBytes = 16 * 1024;
// Prepared when the part is created: the first frames of a take, before the disk thread's
// first turn.
constexpr std::uint64_t kLiveInitialBytes = 256 * 1024;

constexpr std::string_view kFramesJsonHeader = "{\n\"frames\": [\n";
constexpr std::string_view kFramesJsonClosing = "]\n}\n";

// A CSV field: as it is, or quoted with its quotes doubled when it holds a comma, a quote or
// a line break, so a joint name can never shift the columns.
void appendCsvField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// A name no other writer picks: the target's name, hidden, with a random suffix.
std::filesystem::path temporaryPathFor(const std::filesystem::path& path) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string suffix(12, '0');
    std::uint64_t bits = random();
    for (char& c : suffix) {
        c = kHex[bits & 15u];
        bits >>= 4;
    }
    return path.parent_path() / ("." + path.filename().string() + "." + suffix + ".partial");
}

// Asks the disk to start writing the bytes [from, to) of the file now and returns at once, so
// the disk works while the next frames are solved and the sync at the end waits only for the
// last piece (with two workers, their syncs no longer queue a whole take each at the disk).
// Durability still comes from that sync alone.
void startWriteback(std::FILE* file, std::uint64_t from, std::uint64_t to) {
#if defined(__linux__)
    if (to > from && std::fflush(file) == 0)
        ::sync_file_range(fileno(file), static_cast<off64_t>(from), static_cast<off64_t>(to - from),
                          SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
    (void)from;
    (void)to;
#endif
}

bool syncToDisk(std::FILE* file) {
#if defined(_WIN32)
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

} // namespace

std::string_view motionFileExtension(MotionFileFormat format) {
    switch (format) {
    case MotionFileFormat::FramesJson:
        return ".json";
    case MotionFileFormat::Csv:
        return ".csv";
    case MotionFileFormat::JsonLines:
        return ".jsonl";
    }
    return ".json";
}

void appendFixed3(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
        return;
    }
    // Most values (angles, seconds) are written from whole thousandths: the correctly rounded
    // result of std::to_chars without its tables, whose cache misses cost a recorded row of
    // thirty joints some 20 us at 90 frames a second. Below 2^32 thousandths the product's
    // rounding error is under 5e-7, so a fraction clear of one half by 1e-6 rounds the same as
    // the exact value; ties and values near them (0.0625 is exactly 62.5 thousandths, which
    // rounds to even) go the exact way below.
    const double thousandths = std::fabs(value) * 1000.0;
    if (thousandths < 4294967296.0) {
        const double whole = std::floor(thousandths);
        const double fraction = thousandths - whole;
        if (std::fabs(fraction - 0.5) > 1e-6) {
            const std::uint64_t rounded = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
            char buffer[32];
            char* end = buffer;
            if (std::signbit(value))
                *end++ = '-';  // as std::to_chars: "-0.000" for a small negative value
            end = std::to_chars(end, buffer + sizeof(buffer), rounded / 1000).ptr;
            const unsigned fractionDigits = static_cast<unsigned>(rounded % 1000);
            *end++ = '.';
            *end++ = static_cast<char>('0' + fractionDigits / 100);
            *end++ = static_cast<char>('0' + fractionDigits / 10 % 10);
            *end++ = static_cast<char>('0' + fractionDigits % 10);
            out.append(buffer, end);
            return;
        }
    }
    // Enough for 1e308 written in full with 3 decimals.
    char buffer[320];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 3);
    out.append(buffer, result.ptr);
}

MotionFileWriter::MotionFileWriter(std::filesystem::path path, MotionFileFormat format, MotionFileMode mode)
    : path_(std::move(path)), format_(format), mode_(mode) {}

MotionFileWriter::~MotionFileWriter() {
    if (mode_ == MotionFileMode::LiveTake)
        close();
    else
        abandon();
}

bool MotionFileWriter::open(std::string& error) {
    assert(file_ == nullptr && liveFd_ < 0 && "MotionFileWriter::open(): already open");
    error_.clear();
    frameCount_ = 0;
    buffer_.clear();
    handedBytes_ = 0;
    writebackFrom_ = 0;
    if (mode_ == MotionFileMode::LiveTake)
        return openLive(error);
    // "x": the temporary file must be new, never one another writer has open.
    for (int attempt = 0; attempt < 8 && file_ == nullptr; ++attempt) {
        temporaryPath_ = temporaryPathFor(path_);
        file_ = std::fopen(temporaryPath_.c_str(), "wbx");
        if (file_ == nullptr && errno != EEXIST)
            break;
    }
    if (file_ == nullptr) {
        error = "cannot create " + path_.string() + ": " + systemReason(errno);
        temporaryPath_.clear();
        return false;
    }
    if (format_ == MotionFileFormat::FramesJson)
        buffer_ = "{\n\"frames\": [\n";
    return true;
}

void MotionFileWriter::fail(std::string message) {
    if (error_.empty())
        error_ = std::move(message);
}

void MotionFileWriter::flushBuffer() {
    if (file_ == nullptr || buffer_.empty())
        return;
    if (error_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
        fail("cannot write " + path_.string() + ": " + systemReason(errno));
    handedBytes_ += buffer_.size();
    buffer_.clear();
    if (error_.empty() && handedBytes_ - writebackFrom_ >= kWritebackBytes) {
        startWriteback(file_, writebackFrom_, handedBytes_);
        writebackFrom_ = handedBytes_;
    }
}

void MotionFileWriter::addRecord(std::string_view record) {
    assert(format_ != MotionFileFormat::Csv && "MotionFileWriter::addRecord(): a CSV file takes rows");
    if (mode_ == MotionFileMode::LiveTake) {
        if (liveFd_ < 0 || !error_.empty())
            return;
        // Separator, record and a new closing over the old closing, in one write.
        const std::string_view separator = frameCount_ > 0 && format_ == MotionFileFormat::FramesJson ? "," : "";
        const std::string_view ending = format_ == MotionFileFormat::FramesJson ? kFramesJsonClosing : "\n";
        const std::uint64_t recordBytes = separator.size() + record.size();
        if (!writeFrame(dataEnd_, separator, record, ending)) {
            fail("cannot write " + path_.string() + ": " + systemReason(errno));
            cutBackTo(dataEnd_);
            return;
        }
        frameWritten(recordBytes + (format_ == MotionFileFormat::JsonLines ? 1 : 0));
        return;
    }
    if (file_ == nullptr)
        return;
    if (format_ == MotionFileFormat::FramesJson) {
        if (frameCount_ > 0)
            buffer_ += ',';
        buffer_ += record;
    } else {
        buffer_ += record;
        buffer_ += '\n';
    }
    ++frameCount_;
    if (buffer_.size() >= kFlushBytes)
        flushBuffer();
}

void MotionFileWriter::setCsvJointNames(std::vector<std::string> namesInMapOrder) {
    assert(frameCount_ == 0 && "MotionFileWriter::setCsvJointNames(): the header is already written");
    assert(std::is_sorted(namesInMapOrder.begin(), namesInMapOrder.end()) &&
           "MotionFileWriter::setCsvJointNames(): names must be in map order");
    csvNames_ = std::move(namesInMapOrder);
    csvNamesGiven_ = true;
}

void MotionFileWriter::beginRow(double timeS, const std::array<float, 4>& rootRotation) {
    if (mode_ == MotionFileMode::LiveTake)
        buffer_.clear();
    if (frameCount_ == 0) {
        buffer_ += "time,root_rx,root_ry,root_rz,root_rw,";
        for (const std::string& name : csvNames_) {
            appendCsvField(buffer_, name);
            buffer_ += ',';
        }
        buffer_ += '\n';
    }
    appendFixed3(buffer_, timeS);
    buffer_ += ',';
    for (const float component : rootRotation) {
        appendFixed3(buffer_, component);
        buffer_ += ',';
    }
}

bool MotionFileWriter::takesRows() const {
    assert(format_ == MotionFileFormat::Csv && "MotionFileWriter::addRow(): only a CSV file takes rows");
    // A live take stops taking rows at its first failed write; an offline file once closed.
    return mode_ == MotionFileMode::LiveTake ? liveFd_ >= 0 && error_.empty() : file_ != nullptr;
}

void MotionFileWriter::endRow() {
    buffer_ += '\n';
    if (mode_ == MotionFileMode::LiveTake) {
        writeThrough();
        return;
    }
    ++frameCount_;
    if (buffer_.size() >= kFlushBytes)
        flushBuffer();
}

void MotionFileWriter::addRow(double timeS, const std::array<float, 4>& rootRotation,
                              const std::map<std::string, float>& jointPositionsRad) {
    if (!takesRows())
        return;
    if (frameCount_ == 0 && !csvNamesGiven_) {
        csvNames_.clear();
        for (const auto& [name, position] : jointPositionsRad)
            csvNames_.push_back(name);
    }
    beginRow(timeS, rootRotation);
    // Both the header and the map are in name order: one walk over the two.
    auto entry = jointPositionsRad.begin();
    for (const std::string& name : csvNames_) {
        while (entry != jointPositionsRad.end() && entry->first < name)
            ++entry;
        if (entry != jointPositionsRad.end() && entry->first == name)
            appendFixed3(buffer_, entry->second);
        buffer_ += ',';
    }
    endRow();
}

void MotionFileWriter::addRow(double timeS, const std::array<float, 4>& rootRotation, const RobotJointTable& joints,
                              RobotJointValue which) {
    if (!takesRows())
        return;
    if (frameCount_ == 0 && !csvNamesGiven_) {
        csvNames_.clear();
        for (std::size_t index = 0; index < joints.size(); ++index)
            if (joints.holds(which, index))
                csvNames_.push_back(joints.names[index]);
        std::sort(csvNames_.begin(), csvNames_.end());
    }
    // The header's joints by index, found again whenever the table no longer has them there
    // (a configuration loaded during the take).
    bool resolved = csvColumnJoints_.size() == csvNames_.size();
    for (std::size_t column = 0; resolved && column < csvNames_.size(); ++column) {
        const int index = csvColumnJoints_[column];
        resolved = index < 0 ? joints.indexOf(csvNames_[column]) < 0
                             : std::size_t(index) < joints.size() && joints.names[std::size_t(index)] == csvNames_[column];
    }
    if (!resolved) {
        csvColumnJoints_.clear();
        for (const std::string& name : csvNames_)
            csvColumnJoints_.push_back(joints.indexOf(name));
    }
    beginRow(timeS, rootRotation);
    for (const int index : csvColumnJoints_) {
        if (index >= 0 && joints.holds(which, std::size_t(index)))
            appendFixed3(buffer_, joints.value(which, std::size_t(index)));
        buffer_ += ',';
    }
    endRow();
}

bool MotionFileWriter::finish(std::string& error) {
    if (mode_ == MotionFileMode::LiveTake) {
        if (liveFd_ < 0) {
            error = "cannot write " + path_.string() + ": not open";
            return false;
        }
        // The zeros prepared after the text go; synced after a failed write too: what was
        // written is the take.
        if (!cutToText()) {
            // Zeros after the closing: the part stays a part, and recovery cuts them.
            liveWhole_ = false;
            fail("cannot cut " + path_.string() + " to its text: " + systemReason(errno));
        }
        if (::fsync(liveFd_) != 0)
            fail("cannot write " + path_.string() + ": " + systemReason(errno));
        if (!error_.empty()) {
            error = error_;
            return false;
        }
        return true;
    }
    if (file_ == nullptr) {
        error = "cannot write " + path_.string() + ": not open";
        return false;
    }
    if (format_ == MotionFileFormat::FramesJson)
        buffer_ += "]\n}\n";
    flushBuffer();
    if (error_.empty() && (std::fflush(file_) != 0 || !syncToDisk(file_)))
        fail("cannot write " + path_.string() + ": " + systemReason(errno));
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed)
        fail("cannot write " + path_.string() + ": " + systemReason(errno));
    if (!error_.empty()) {
        error = error_;
        abandon();
        return false;
    }
    return true;
}

bool MotionFileWriter::commit(std::string& error) {
    assert(mode_ == MotionFileMode::Committed && "MotionFileWriter::commit(): a live take is renamed by its owner");
    // A finished writer has its temporary file and no open stream.
    const bool finished = file_ == nullptr && !temporaryPath_.empty();
    if (!finished && !finish(error))
        return false;
    std::error_code renameError;
    std::filesystem::rename(temporaryPath_, path_, renameError);
    if (renameError) {
        fail("cannot write " + path_.string() + ": " + renameError.message());
        error = error_;
        abandon();
        return false;
    }
    temporaryPath_.clear();
    return true;
}

void MotionFileWriter::abandon() {
    if (mode_ == MotionFileMode::LiveTake) {
        // A part with frames is a take: never removed here.
        const bool removable = liveFd_ >= 0 && frameCount_ == 0;
        close();
        if (removable) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
        return;
    }
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporaryPath_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporaryPath_, ignored);
        temporaryPath_.clear();
    }
    buffer_.clear();
}

// ---- Live takes ---------------------------------------------------------------------------

std::uint64_t MotionFileWriter::closingBytes() const {
    return format_ == MotionFileFormat::FramesJson ? kFramesJsonClosing.size() : 0;
}

bool MotionFileWriter::openLive(std::string& error) {
    // A take larger than the process may write (RLIMIT_FSIZE) must be a failed write that
    // keeps the take, not the end of the process, which is what SIGXFSZ does by default.
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        ::signal(SIGXFSZ, SIG_IGN);

    dataEnd_ = previousDataEnd_ = 0;
    liveWhole_ = true;
    // Read and write: the part is mapped shared.
    liveFd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (liveFd_ < 0) {
        error = "cannot create " + path_.string() + ": " + systemReason(errno);
        return false;
    }
    // Recovery leaves alone a part whose lock is held: its take is still being recorded.
    ::flock(liveFd_, LOCK_EX | LOCK_NB);
    if (format_ == MotionFileFormat::FramesJson) {
        if (!writeAt(0, kFramesJsonHeader, kFramesJsonClosing, {})) {
            error = "cannot write " + path_.string() + ": " + systemReason(errno);
            ::close(liveFd_);
            liveFd_ = -1;
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
            return false;
        }
        dataEnd_ = previousDataEnd_ = kFramesJsonHeader.size();
    }
    mappedFrames_ = 0;
    lastFrameBytes_.store(0, std::memory_order_relaxed);
    publishedEnd_.store(liveBytes(), std::memory_order_release);
    // Without the mapping (another file system, an old kernel) every frame is written.
    mapping_.start(liveFd_, liveBytes(), kLiveInitialBytes);
    return true;
}

bool MotionFileWriter::writeAt(std::uint64_t offset, std::string_view first, std::string_view second,
                               std::string_view third) {
    iovec pieces[3] = {{const_cast<char*>(first.data()), first.size()},
                       {const_cast<char*>(second.data()), second.size()},
                       {const_cast<char*>(third.data()), third.size()}};
    int pieceIndex = 0;
    while (pieceIndex < 3) {
        if (pieces[pieceIndex].iov_len == 0) {
            ++pieceIndex;
            continue;
        }
        const ssize_t written = ::pwritev(liveFd_, pieces + pieceIndex, 3 - pieceIndex, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        // A short write (a nearly full disk, a file size limit): go on after what went.
        offset += static_cast<std::uint64_t>(written);
        std::size_t left = static_cast<std::size_t>(written);
        while (pieceIndex < 3 && left >= pieces[pieceIndex].iov_len) {
            left -= pieces[pieceIndex].iov_len;
            pieces[pieceIndex].iov_len = 0;
            ++pieceIndex;
        }
        if (pieceIndex < 3) {
            pieces[pieceIndex].iov_base = static_cast<char*>(pieces[pieceIndex].iov_base) + left;
            pieces[pieceIndex].iov_len -= left;
        }
    }
    return true;
}

bool MotionFileWriter::writeFrame(std::uint64_t offset, std::string_view first, std::string_view second,
                                  std::string_view third) {
    if (mapping_.write(offset, first, second, third)) {
        ++mappedFrames_;
        return true;
    }
    return writeAt(offset, first, second, third);
}

void MotionFileWriter::frameWritten(std::uint64_t frameBytes) {
    previousDataEnd_ = dataEnd_;
    dataEnd_ += frameBytes;
    ++frameCount_;
    lastFrameBytes_.store(frameBytes, std::memory_order_relaxed);
    publishedEnd_.store(liveBytes(), std::memory_order_release);
}

void MotionFileWriter::writeThrough() {
    if (!writeFrame(dataEnd_, buffer_, {}, {})) {
        fail("cannot write " + path_.string() + ": " + systemReason(errno));
        cutBackTo(dataEnd_);
        return;
    }
    frameWritten(buffer_.size());
}

bool MotionFileWriter::cutToText() {
    if (!mapping_.active())
        return true;
    mapping_.stop();
    struct stat info {};
    if (::fstat(liveFd_, &info) != 0)
        return false;
    return static_cast<std::uint64_t>(info.st_size) == liveBytes() || ::ftruncate(liveFd_, static_cast<off_t>(liveBytes())) == 0;
}

bool MotionFileWriter::cutBackTo(std::uint64_t dataEnd) {
    // Shrinking needs no new space, and the closing goes where a closing already was, so
    // this works on a full disk and under a file size limit.
    const int savedErrno = errno;
    // Nothing more goes through the mapping, and the disk thread no longer extends the file.
    const std::string_view closing = format_ == MotionFileFormat::FramesJson ? kFramesJsonClosing : "";
    bool ok = mapping_.cutTo(dataEnd, closing);
    if (!ok) {
        ok = ::ftruncate(liveFd_, static_cast<off_t>(dataEnd)) == 0;
        if (ok && !closing.empty())
            ok = writeAt(dataEnd, closing, {}, {});
    }
    errno = savedErrno;
    liveWhole_ = ok;
    if (!ok)
        fail("cannot cut " + path_.string() + " back to its last whole frame: " + systemReason(errno));
    return ok;
}

bool MotionFileWriter::retractLastFrame() {
    assert(mode_ == MotionFileMode::LiveTake && "MotionFileWriter::retractLastFrame(): live takes only");
    if (liveFd_ < 0 || frameCount_ == 0 || previousDataEnd_ == dataEnd_)
        return false;
    if (!cutBackTo(previousDataEnd_))
        return false;
    dataEnd_ = previousDataEnd_;
    --frameCount_;  // a first CSV row takes its header with it: both were one write
    publishedEnd_.store(liveBytes(), std::memory_order_release);
    return true;
}

bool MotionFileWriter::syncWritten() {
    assert(mode_ == MotionFileMode::LiveTake && "MotionFileWriter::syncWritten(): live takes only");
    if (liveFd_ < 0)
        return false;
    const std::uint64_t writtenEnd = publishedEnd_.load(std::memory_order_acquire);
    const bool synced = ::fdatasync(liveFd_) == 0;
    // The sync has written back, and so write-protected, the pages after the text too: they
    // are made writable again before the next frame comes.
    const std::uint64_t frameBytes = lastFrameBytes_.load(std::memory_order_relaxed);
    mapping_.keepAhead(writtenEnd, std::max(kLiveAheadMinBytes, kLiveAheadFrames * frameBytes));
    return synced;
}

void MotionFileWriter::close() {
    mapping_.close();
    if (liveFd_ >= 0) {
        ::close(liveFd_);
        liveFd_ = -1;
    }
}

} // namespace oru
