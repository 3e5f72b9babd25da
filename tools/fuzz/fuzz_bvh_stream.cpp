// libFuzzer target for the mocap link's stream reader: arbitrary bytes, fed as a TCP stream in
// random-sized pieces and as datagrams, must never crash, hang or grow memory without bound,
// and every frame handed on must have the skeleton's value count and pose to finite numbers.
//   clang++ build: cmake -DCMAKE_CXX_COMPILER=clang++ ... --target fuzz_bvh_stream
//   run:           fuzz_bvh_stream -max_total_time=300 -max_len=65536 corpus/

#include "mocap/lumivo/AvatarRig.h"
#include "mocap/lumivo/ControlLine.h"
#include "mocap/lumivo/StreamReader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

class CheckingListener final : public lumivo::StreamReaderListener {
public:
    void onSkeleton(const lumivo::BvhSkeleton& skeleton) override {
        if (skeleton.joints.empty() || skeleton.joints.size() > lumivo::kMaxBvhJoints)
            std::abort();
        rig_.emplace(skeleton);
    }
    void onFrame(std::span<const double> values) override {
        if (!rig_ || values.size() != rig_->skeleton().valueCount)
            std::abort();
        rig_->solve(values, frame_);
        for (const auto& joint : frame_.joints)
            for (const float v : joint.globalPositionCm)
                if (!std::isfinite(v))
                    std::abort();
    }
    void onControlLine(std::string_view line) override { (void)lumivo::parseServerControlLine(line); }
    void onStreamError(std::uint32_t code, std::string_view) override {
        if (code < 1001 || code > 1011)
            std::abort();
    }

private:
    std::optional<lumivo::AvatarRig> rig_;
    lumivo::AvatarFrame frame_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // As a TCP stream, cut at places the input itself chooses.
    {
        CheckingListener listener;
        lumivo::StreamReader reader(listener);
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            const std::size_t piece = 1 + static_cast<unsigned char>(bytes[pos]) % 97;
            reader.feed(bytes.substr(pos, piece));
            pos += piece;
        }
    }
    // As datagrams separated by NUL bytes.
    {
        CheckingListener listener;
        lumivo::StreamReader reader(listener);
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\0');
            reader.feed(rest.substr(0, end));
            reader.endDatagram();
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
    }
    return 0;
}
