#include "output/MotionFileWriter.h"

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
#include <unistd.h>
#endif

namespace oru {
namespace {

// Text is handed to the file in pieces of about this size, so a long take never sits whole
// in memory.
constexpr std::size_t kFlushBytes = std::size_t{1} << 20;

std::string systemReason(int errorNumber) {
    return std::generic_category().message(errorNumber);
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
    // Enough for 1e308 written in full with 3 decimals.
    char buffer[320];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 3);
    out.append(buffer, result.ptr);
}

MotionFileWriter::MotionFileWriter(std::filesystem::path path, MotionFileFormat format)
    : path_(std::move(path)), format_(format) {}

MotionFileWriter::~MotionFileWriter() {
    abandon();
}

bool MotionFileWriter::open(std::string& error) {
    assert(file_ == nullptr && "MotionFileWriter::open(): already open");
    error_.clear();
    frameCount_ = 0;
    buffer_.clear();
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
    buffer_.clear();
}

void MotionFileWriter::addRecord(std::string_view record) {
    assert(format_ != MotionFileFormat::Csv && "MotionFileWriter::addRecord(): a CSV file takes rows");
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

void MotionFileWriter::addRow(double timeS, const std::array<float, 4>& rootRotation,
                              const std::map<std::string, float>& jointPositionsRad) {
    assert(format_ == MotionFileFormat::Csv && "MotionFileWriter::addRow(): only a CSV file takes rows");
    if (file_ == nullptr)
        return;
    if (frameCount_ == 0) {
        buffer_ += "time,root_rx,root_ry,root_rz,root_rw,";
        for (const auto& [name, position] : jointPositionsRad) {
            buffer_ += name;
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
    for (const auto& [name, position] : jointPositionsRad) {
        appendFixed3(buffer_, position);
        buffer_ += ',';
    }
    buffer_ += '\n';
    ++frameCount_;
    if (buffer_.size() >= kFlushBytes)
        flushBuffer();
}

bool MotionFileWriter::finish(std::string& error) {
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

} // namespace oru
