#pragma once

#include "engine/src/scene/Component.h"

#include <glm/mat4x4.hpp>

#include <memory>
#include <vector>

namespace ilx {

// What evaluates an animator's pose each frame; the graphics resources provide it (skeleton
// and clips), so the scene needs no animation types.
class AnimatorEvaluation {
public:
    virtual ~AnimatorEvaluation() = default;
    // Advances by `dtS` seconds and writes one matrix per joint (model matrix × inverse bind
    // matrix). On failure leaves the matrices as they were.
    virtual void update(float dtS, std::vector<glm::mat4>& skinningMatrices) = 0;
};

// Skeleton pose evaluation for skinned meshes. Without an evaluation an animator holds no
// skinning matrices, so its meshes draw in their rest pose.
class Animator : public Component {
public:
    explicit Animator(Entity owner) : Component(owner) {}

    // One matrix per joint: model matrix × inverse bind matrix. Empty without a skeleton.
    const std::vector<glm::mat4>& getSkinningMatrices() const { return skinningMatrices_; }

    // Null removes the evaluation and the matrices.
    void setEvaluation(std::unique_ptr<AnimatorEvaluation> evaluation) {
        evaluation_ = std::move(evaluation);
        if (!evaluation_) skinningMatrices_.clear();
    }
    AnimatorEvaluation* getEvaluation() const { return evaluation_.get(); }

    // Called by the frame loop.
    void update(float dtS) {
        if (evaluation_) evaluation_->update(dtS, skinningMatrices_);
    }

private:
    std::vector<glm::mat4> skinningMatrices_;
    std::unique_ptr<AnimatorEvaluation> evaluation_;
};

} // namespace ilx
