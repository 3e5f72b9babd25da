/*
 * Wraps a GL program name and sets uniforms through the direct-state glProgramUniform calls,
 * looking up the location by name on every call. The object never deletes its program: the
 * destructor and move assignment only warn when a nonzero name would be dropped.
 */
#include "engine/src/renderer/ShaderProgram.h"

#include "engine/src/core/Log.h"

#include <glad/gl.h>

namespace ilx {

// The program is only reported, not deleted, so a nonzero name here stays alive in GL.
ShaderProgram::~ShaderProgram() {
    if (id_ != 0) {
        ILX_WARN("ShaderProgram leak: {}", id_);
    }
}

ShaderProgram& ShaderProgram::operator=(ShaderProgram&& other) noexcept {
    if (this != &other) {
        if (id_ != 0) {
            ILX_WARN("ShaderProgram leak: {}", id_);
        }
        // The moved-from object is left holding 0, so its own destructor stays silent.
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void ShaderProgram::setUniform(const char* name, int value) const {
    // An unknown name yields location -1, which GL ignores without error.
    glProgramUniform1i(id_, glGetUniformLocation(id_, name), value);
}
void ShaderProgram::setUniform(const char* name, unsigned value) const {
    glProgramUniform1ui(id_, glGetUniformLocation(id_, name), value);
}
void ShaderProgram::setUniform(const char* name, float value) const {
    glProgramUniform1f(id_, glGetUniformLocation(id_, name), value);
}
void ShaderProgram::setUniform(const char* name, const float* vec, int components) const {
    const GLint location = glGetUniformLocation(id_, name);
    switch (components) {
    case 2: glProgramUniform2fv(id_, location, 1, vec); break;
    case 3: glProgramUniform3fv(id_, location, 1, vec); break;
    case 4: glProgramUniform4fv(id_, location, 1, vec); break;
    // Any component count other than 2, 3 or 4 sets a single float.
    default: glProgramUniform1fv(id_, location, 1, vec); break;
    }
}
void ShaderProgram::setUniform(const char* name, const unsigned* vec, int components) const {
    const GLint location = glGetUniformLocation(id_, name);
    switch (components) {
    case 2: glProgramUniform2uiv(id_, location, 1, vec); break;
    case 3: glProgramUniform3uiv(id_, location, 1, vec); break;
    case 4: glProgramUniform4uiv(id_, location, 1, vec); break;
    default: glProgramUniform1uiv(id_, location, 1, vec); break;
    }
}
void ShaderProgram::setUniformArray(const char* name, const float* vec3s, int count) const {
    // vec3s must hold 3 × count floats.
    glProgramUniform3fv(id_, glGetUniformLocation(id_, name), count, vec3s);
}
void ShaderProgram::setUniformMat4(const char* name, const float* matrix) const {
    // GL_FALSE means the matrix is read column-major, which is how glm stores it.
    glProgramUniformMatrix4fv(id_, glGetUniformLocation(id_, name), 1, GL_FALSE, matrix);
}
void ShaderProgram::setUniformMat3(const char* name, const float* matrix) const {
    glProgramUniformMatrix3fv(id_, glGetUniformLocation(id_, name), 1, GL_FALSE, matrix);
}
void ShaderProgram::setUniformMat4Array(const char* name, const float* matrices, int count) const {
    // matrices must hold 16 × count floats, column-major.
    glProgramUniformMatrix4fv(id_, glGetUniformLocation(id_, name), count, GL_FALSE, matrices);
}

} // namespace ilx
