#pragma once

#include <cstdint>
#include <utility>

namespace ilx {

// A linked GL program. Move-only; only the render context creates and destroys it, and one
// still holding a GL name when it dies logs "ShaderProgram leak: {}".
class ShaderProgram {
public:
    ShaderProgram() = default;
    explicit ShaderProgram(std::uint32_t id) : id_(id) {}
    ~ShaderProgram();
    ShaderProgram(ShaderProgram&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    ShaderProgram& operator=(ShaderProgram&& other) noexcept;
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    std::uint32_t id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }

    // Uniform setters through the program (no bind needed); an unknown name sets nothing.
    void setUniform(const char* name, int value) const;
    void setUniform(const char* name, unsigned value) const;
    void setUniform(const char* name, float value) const;
    void setUniform(const char* name, const float* vec, int components) const;
    void setUniform(const char* name, const unsigned* vec, int components) const;
    // `count` vec3 values.
    void setUniformArray(const char* name, const float* vec3s, int count) const;
    void setUniformMat4(const char* name, const float* matrix) const;
    void setUniformMat3(const char* name, const float* matrix) const;
    void setUniformMat4Array(const char* name, const float* matrices, int count) const;

private:
    friend class RenderContext;

    std::uint32_t id_ = 0;
};

} // namespace ilx
