#pragma once

#include "engine/src/scene/Component.h"
#include "engine/src/scene/Frustum.h"

#include <glm/mat4x4.hpp>

namespace ilx {

// A perspective camera looking along its entity's forward axis (+Z of the transform), with
// a right-handed projection of depth −1..1.
class PerspectiveCamera : public Component {
public:
    // Starts with a 60 degree, 4:3 projection from 0.1 to 100 metres and identity view.
    explicit PerspectiveCamera(Entity owner);

    // Keeps the current projection (and returns false) unless aspect is finite and > 0,
    // fovDeg is in (0, 180) and 0 < nearM < farM (finite).
    bool setPerspective(float fovDeg, float aspect, float nearM, float farM);
    // View from the transform's world position along its forward axis with its up axis;
    // view-projection and frustum from it. Nothing without a transform.
    void update();
    // Places and turns the entity so that its view is `view` (look-at with up (0, 1, 0)),
    // then updates. A singular or non-finite matrix is ignored (false).
    bool setView(const glm::mat4& view);

    float getFovDeg() const { return fovDeg_; }
    float getAspect() const { return aspect_; }
    float getNear() const { return nearM_; }
    float getFar() const { return farM_; }
    const glm::mat4& getProjection() const { return projection_; }
    const glm::mat4& getView() const { return view_; }
    const glm::mat4& getViewProjection() const { return viewProjection_; }
    const Frustum& getFrustum() const { return frustum_; }

private:
    Frustum frustum_;
    float fovDeg_ = 60.0f;
    float aspect_ = 1.33f;
    float nearM_ = 0.1f;
    float farM_ = 100.0f;
    glm::mat4 projection_{1.0f};
    glm::mat4 view_{1.0f};
    glm::mat4 viewProjection_{1.0f};
};

} // namespace ilx
