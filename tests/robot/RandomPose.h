/*
 * Wraps one seeded Mersenne Twister so tests draw the same rotations, vectors and scalars on each
 * run. All draws share the engine, so the order of calls decides every value.
 */
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <cmath>
#include <random>

namespace oru::testing {

// Reproducible random rotations and vectors for the math tests.
class RandomPose {
public:
    explicit RandomPose(unsigned seed) : engine_(seed) {}

    // Uniform over rotations: a normalised 4D Gaussian sample.
    glm::quat rotation() {
        float x = gauss_(engine_), y = gauss_(engine_), z = gauss_(engine_), w = gauss_(engine_);
        const float n = std::sqrt(x * x + y * y + z * z + w * w);
        // glm::quat takes w first, so the Gaussian w becomes the real part.
        return glm::quat(w / n, x / n, y / n, z / n);
    }

    glm::vec3 vector(float range = 2.0f) {
        // Each call builds its own uniform distribution, spanning -range to range on every
        // coordinate.
        std::uniform_real_distribution<float> u(-range, range);
        return glm::vec3(u(engine_), u(engine_), u(engine_));
    }

    glm::vec3 unitVector() {
        glm::vec3 v(gauss_(engine_), gauss_(engine_), gauss_(engine_));
        return v / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    }

    float uniform(float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(engine_);
    }

private:
    std::mt19937 engine_;
    std::normal_distribution<float> gauss_{0.0f, 1.0f};
};

} // namespace oru::testing
