// vornix._core: the thin binding under the Python package `vornix` (python/vornix). Every
// function hands its work to the headless core: the take goes through the same reader, Robot
// and file writers as vornix-retarget's, and the solver runs without the GIL, so Python threads
// retarget takes in parallel.

#include "engine/src/core/FileUtil.h"
#include "output/MotionFileWriter.h"
#include "output/OfflineRetarget.h"
#include "output/TakeMotion.h"
#include "retarget/RetargetConfig.h"
#include "retarget/SkeletonTables.h"
#include "tools/retarget/TakeBatch.h"

#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// PyErr_SetString leaves an OSError pending. pybind11 turns error_already_set back into that
// exception when control returns to Python. [[noreturn]] lets callers use this function like a
// throw.
[[noreturn]] void raiseOsError(const std::string& message) {
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw py::error_already_set();
}

// The message vornix-retarget prints for a failed take: "SOURCE:LINE: reason" or "SOURCE: reason".
std::string takeFailure(const std::string& source, const oru::OfflineTakeResult& result) {
    const std::string reason = result.error.empty() ? std::string("unexpected failure") : result.error;
    if (result.errorLine > 0)
        return fmt::format("{}:{}: {}", source, result.errorLine, reason);
    return fmt::format("{}: {}", source, reason);
}

// When Python passes None, endFrame keeps TakeFrameRange's default; only a given end overrides it.
oru::TakeFrameRange frameRange(int64_t start, std::optional<int64_t> end) {
    oru::TakeFrameRange range;
    range.startFrame = start;
    if (end)
        range.endFrame = *end;
    return range;
}

// Names map in their given order, so ["csv", "json"] gives Csv then FramesJson. An unknown name, a
// repeated name or an empty list each raises ValueError.
std::vector<oru::MotionFileFormat> fileFormats(const std::vector<std::string>& names) {
    std::vector<oru::MotionFileFormat> formats;
    for (const std::string& name : names) {
        oru::MotionFileFormat format;
        if (name == "json")
            format = oru::MotionFileFormat::FramesJson;
        else if (name == "csv")
            format = oru::MotionFileFormat::Csv;
        else if (name == "jsonl")
            format = oru::MotionFileFormat::JsonLines;
        else
            throw py::value_error(fmt::format("unknown format \"{}\" (json, csv, jsonl)", name));
        for (const oru::MotionFileFormat earlier : formats)
            if (earlier == format)
                throw py::value_error(fmt::format("the format \"{}\" is named twice", name));
        formats.push_back(format);
    }
    if (formats.empty())
        throw py::value_error("no format: name at least one of json, csv, jsonl");
    return formats;
}

// Hands a vector to NumPy without a copy: the array keeps the vector alive.
template <typename T>
py::array_t<T> toArray(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
    // An empty vector has no storage worth sharing, so a fresh array of the requested shape is
    // allocated instead.
    if (values.empty())
        return py::array_t<T>(shape);
    // The vector moves to the heap, and the capsule deletes it when NumPy frees the array, so the
    // data pointer lives exactly as long as the array. The shape must cover exactly values.size()
    // elements, e.g. {n, j} for n*j joint values.
    auto* owned = new std::vector<T>(std::move(values));
    const py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>(shape, owned->data(), owner);
}

template <typename T>
std::vector<T> fromArray(const py::array_t<T, py::array::c_style | py::array::forcecast>& array) {
    std::vector<T> values(static_cast<std::size_t>(array.size()));
    if (!values.empty())
        std::memcpy(values.data(), array.data(), values.size() * sizeof(T));
    return values;
}

// Each vector is moved out, leaving motion emptied. The shapes follow from the counts: 100 frames
// and 12 joints give joint_position (100, 12) and link_position (100, kAvatarBoneCount, 3).
py::dict motionDict(oru::TakeMotion&& motion, const oru::OfflineTakeResult& result) {
    const auto n = static_cast<py::ssize_t>(motion.frameCount());
    const auto j = static_cast<py::ssize_t>(motion.jointNames.size());
    const py::ssize_t links = oru::kAvatarBoneCount;
    py::dict out;
    out["frame_time"] = motion.frameTimeS;
    out["smoothed"] = motion.smoothed;
    out["joint_names"] = motion.jointNames;
    out["reported_joint_count"] = motion.reportedJointCount;
    out["warnings"] = result.warnings;
    out["mapped_avatar_joints"] = result.mappedJointCount;
    out["frame_index"] = toArray(std::move(motion.frameIndex), {n});
    out["time"] = toArray(std::move(motion.timeS), {n});
    out["joint_position"] = toArray(std::move(motion.jointPositionRad), {n, j});
    out["joint_speed"] = toArray(std::move(motion.jointSpeedRadS), {n, j});
    out["joint_position_raw"] = toArray(std::move(motion.jointPositionRawRad), {n, j});
    out["joint_speed_raw"] = toArray(std::move(motion.jointSpeedRawRadS), {n, j});
    out["root_position"] = toArray(std::move(motion.rootPositionM), {n, 3});
    out["root_rotation"] = toArray(std::move(motion.rootRotation), {n, 4});
    out["link_position"] = toArray(std::move(motion.linkPositionM), {n, links, 3});
    out["link_rotation"] = toArray(std::move(motion.linkRotation), {n, links, 4});
    return out;
}

// One take in memory. `bvhText` is the whole take; `source` names it in messages.
py::dict retargetText(const std::string& configText, const std::string& bvhText, const std::string& source,
                      int64_t start, std::optional<int64_t> end) {
    oru::TakeMotion motion;
    oru::OfflineTakeResult result;
    {
        // Only the solve runs without the GIL. Inside this block it touches plain C++ objects
        // only, and the release ends with the scope, including on an exception.
        py::gil_scoped_release unlocked;
        result = oru::retargetBvhTextToMotion(bvhText, configText, frameRange(start, end), motion);
    }
    if (!result.ok)
        throw py::value_error(takeFailure(source, result));
    return motionDict(std::move(motion), result);
}

py::dict retargetFile(const std::string& configText, const std::filesystem::path& path, int64_t start,
                      std::optional<int64_t> end) {
    oru::TakeMotion motion;
    oru::OfflineTakeResult result;
    // The read error is captured instead of raised inside the released block, because setting a
    // Python exception needs the GIL. It is raised as OSError once the GIL is back.
    std::string readError;
    {
        py::gil_scoped_release unlocked;
        std::string text;
        try {
            text = ilx::readTextFile(path);
        } catch (const std::exception& e) {
            readError = e.what();
        }
        // The solve is skipped when the read failed, leaving result at its default.
        if (readError.empty())
            result = oru::retargetBvhTextToMotion(text, configText, frameRange(start, end), motion);
    }
    if (!readError.empty())
        raiseOsError(fmt::format("{}: {}", path.string(), readError));
    if (!result.ok)
        throw py::value_error(takeFailure(path.string(), result));
    return motionDict(std::move(motion), result);
}

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

std::vector<std::filesystem::path> writeMotion(
    const std::filesystem::path& outputStem, const std::vector<std::string>& formatNames, double frameTimeS,
    bool smoothed, const std::vector<std::string>& jointNames, std::size_t reportedJointCount,
    const py::array_t<int64_t, py::array::c_style | py::array::forcecast>& frameIndex, const FloatArray& jointPosition,
    const FloatArray& jointSpeed, const FloatArray& jointPositionRaw, const FloatArray& jointSpeedRaw,
    const FloatArray& rootPosition, const FloatArray& rootRotation, const FloatArray& linkPosition,
    const FloatArray& linkRotation) {
    // Format names are checked first, so a bad name fails before any array is copied.
    const std::vector<oru::MotionFileFormat> formats = fileFormats(formatNames);
    oru::TakeMotion motion;
    motion.frameTimeS = frameTimeS;
    motion.smoothed = smoothed;
    motion.jointNames = jointNames;
    motion.reportedJointCount = reportedJointCount;
    // Each array is copied flat in row-major order, so its layout must match what motionDict hands
    // out, e.g. joint_position as n*j floats, frame by frame.
    motion.frameIndex = fromArray(frameIndex);
    motion.jointPositionRad = fromArray(jointPosition);
    motion.jointSpeedRadS = fromArray(jointSpeed);
    motion.jointPositionRawRad = fromArray(jointPositionRaw);
    motion.jointSpeedRawRadS = fromArray(jointSpeedRaw);
    motion.rootPositionM = fromArray(rootPosition);
    motion.rootRotation = fromArray(rootRotation);
    motion.linkPositionM = fromArray(linkPosition);
    motion.linkRotation = fromArray(linkRotation);
    std::vector<std::filesystem::path> written;
    std::string error;
    bool ok = false;
    {
        // The files are written without the GIL. The error text and the written paths are filled
        // in here and acted on only after the GIL is back.
        py::gil_scoped_release unlocked;
        ok = oru::writeTakeMotionFiles(motion, outputStem, formats, written, error);
    }
    if (!ok)
        raiseOsError(error);
    return written;
}

// One take file to motion files, as one take of vornix-retarget: the batch's task.
py::dict retargetTakeFile(const std::string& configText, const std::filesystem::path& input,
                          const std::filesystem::path& outputStem, const std::vector<std::string>& formatNames,
                          int64_t start, std::optional<int64_t> end) {
    oru::TakeFilesRequest request;
    request.inputPath = input;
    request.outputStem = outputStem;
    // fileFormats can raise ValueError, so it runs while the GIL is still held, before the release
    // below.
    request.formats = fileFormats(formatNames);
    request.range = frameRange(start, end);
    oru::TakeFilesReport report;
    {
        py::gil_scoped_release unlocked;
        report = oru::retargetTakeFile(request, configText);
    }
    py::dict out;
    // Failures come back as data rather than an exception, so a batch task can report them and go
    // on.
    out["ok"] = report.take.ok;
    // The caller names the take as its user gave it ("FILE:LINE: reason"), the task may see it
    // under another path.
    out["error_line"] = report.take.errorLine;
    // Uses the same fallback text as takeFailure, so an empty error still names a reason.
    out["reason"] = report.take.error.empty() ? std::string("unexpected failure") : report.take.error;
    out["warnings"] = report.take.warnings;
    out["frames"] = report.take.recordCount;
    out["frame_time"] = report.take.frameTimeS;
    out["mapped_avatar_joints"] = report.take.mappedJointCount;
    out["written"] = report.written;
    return out;
}

py::dict loadProject(const std::filesystem::path& folder) {
    std::string text;
    std::string warning;
    std::string error;
    // The project's warning does not stop loading; it is returned under "warning" for the caller
    // to show.
    if (!oru::offline::readProjectRetargetConfig(folder, text, warning, error))
        throw py::value_error(error);
    oru::RetargetConfig config;
    if (!oru::readRetargetConfig(text, config, error))
        throw py::value_error(error); // read once already; cannot fail
    // motionJointNames fills this count through its second argument.
    std::size_t reported = 0;
    py::dict out;
    // Returned as bytes, so Python receives the config exactly as read, without a text decode.
    out["config_text"] = py::bytes(text);
    out["config_json"] = oru::writeRetargetConfig(config); // every key, defaults filled in
    out["joint_names"] = oru::motionJointNames(config, reported);
    out["reported_joint_count"] = reported;
    out["warning"] = warning;
    return out;
}

py::list listTakes(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& outputFolder) {
    py::list takes;
    // Each take listed by listBatchTakes becomes one dict, in the same order, refused takes
    // included with their refusal.
    for (const oru::offline::BatchTake& take : oru::offline::listBatchTakes(inputs, outputFolder)) {
        py::dict entry;
        entry["input"] = take.input;
        entry["output_stem"] = take.outputStem;
        entry["refusal"] = take.refusal;
        entry["size"] = take.sizeBytes;
        takes.append(entry);
    }
    return takes;
}

void prepareOutputFolder(const std::filesystem::path& folder) {
    std::string error;
    if (!oru::offline::prepareOutputFolder(folder, error))
        raiseOsError(error);
}

} // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The headless core of vornix (use the package vornix, not this module)";
    // A Python list copied from kAvatarBoneNames, in that table's order.
    m.attr("link_names") = std::vector<std::string>(oru::kAvatarBoneNames.begin(), oru::kAvatarBoneNames.end());
    m.def("load_project", &loadProject, py::arg("folder"));
    m.def("retarget_text", &retargetText, py::arg("config_text"), py::arg("bvh_text"), py::arg("source"),
          py::arg("start"), py::arg("end"));
    m.def("retarget_file", &retargetFile, py::arg("config_text"), py::arg("path"), py::arg("start"), py::arg("end"));
    // Registered without py::arg names, so Python must pass all fifteen arguments by position.
    m.def("write_motion", &writeMotion);
    m.def("retarget_take_file", &retargetTakeFile, py::arg("config_text"), py::arg("input"), py::arg("output_stem"),
          py::arg("formats"), py::arg("start"), py::arg("end"));
    m.def("list_takes", &listTakes, py::arg("inputs"), py::arg("output_folder"));
    m.def("prepare_output_folder", &prepareOutputFolder, py::arg("folder"));
}
