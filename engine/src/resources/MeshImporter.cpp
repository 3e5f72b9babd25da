/*
 * Packs the meshes of an imported scene into one interleaved vertex buffer and one index buffer,
 * with one sub-mesh record per source mesh. importSceneMeshes first sizes everything (the shared
 * vertex format, the counts and the index width), then fills the bytes in a second pass over the
 * same meshes. Skinned loads take their joint table from collectBones, which flattens the whole
 * node tree depth-first. Each vertex's bone influences are gathered per mesh, sorted by weight and
 * cut to four.
 */
#include "engine/src/resources/MeshImporter.h"

#include "engine/src/core/Log.h"
#include "engine/src/resources/NodeTransform.h"
#include "engine/src/resources/NormalMatrix.h"
#include "engine/src/resources/RawSkeleton.h"

#include <assimp/scene.h>
#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace ilx {
namespace {

// This is called for each selected mesh on one shared format, so the layout carries attributes
// from all meshes; a mesh that lacks one leaves those bytes as the zero fill.
void addMeshAttributes(VertexFormat& format, const aiMesh& mesh, bool isStatic) {
    format.addAttribute(locationPosition, VertexAttributeType::Float3);
    if (mesh.GetNumColorChannels() > 0) format.addAttribute(locationColor, VertexAttributeType::Float4);
    if (mesh.HasNormals()) format.addAttribute(locationNormal, VertexAttributeType::Float3);
    if (mesh.GetNumUVChannels() > 0) {
        format.addAttribute(locationTexCoord0, VertexAttributeType::Float2);
        // Tangents go in only alongside a first UV channel, matching hasTangents in the fill loop.
        if (mesh.HasTangentsAndBitangents()) {
            format.addAttribute(locationTangent, VertexAttributeType::Float3);
            format.addAttribute(locationBitangent, VertexAttributeType::Float3);
        }
    }
    if (mesh.GetNumUVChannels() > 1) format.addAttribute(locationTexCoord1, VertexAttributeType::Float2);
    // Static loads never get joints or weights, even for meshes that have bones.
    if (mesh.HasBones() && !isStatic) {
        format.addAttribute(locationJoints, VertexAttributeType::Int4);
        format.addAttribute(locationWeights, VertexAttributeType::Float4);
    }
}

// The maximum uint32 marks an absent attribute. Only jointsOffset is tested against it; the other
// offsets are used only for a mesh that has that attribute, and that mesh added it to the format.
std::uint32_t offsetOf(const VertexFormat& format, std::uint32_t location) {
    const auto it = format.attributes().find(location);
    return it == format.attributes().end() ? std::numeric_limits<std::uint32_t>::max() : it->second.offset;
}

struct Influence {
    float weight;
    std::int32_t bone;
};

void put(std::uint8_t* slot, std::uint32_t offset, const void* data, std::size_t size) {
    std::memcpy(slot + offset, data, size);
}

} // namespace

// Makes one entry for every node, not only for nodes that bones name, in pre-order, using an
// explicit stack. A parent is always visited before its children, so its index is already in
// indexOfNode when a child looks it up.
std::vector<BoneEntry> collectBones(const aiScene& scene) {
    std::vector<BoneEntry> bones;
    if (!scene.mRootNode) return bones;
    std::unordered_map<const aiNode*, int> indexOfNode;
    std::vector<const aiNode*> stack{scene.mRootNode};
    while (!stack.empty()) {
        const aiNode* node = stack.back();
        stack.pop_back();
        BoneEntry bone;
        bone.name = node->mName.C_Str();
        // The index is clamped at the int16 maximum; importSceneMeshes then rejects any tree with
        // more nodes than kMaxSkeletonJoints.
        bone.index = static_cast<std::int16_t>(std::min<std::size_t>(bones.size(), std::numeric_limits<std::int16_t>::max()));
        // The root has no parent, so its parent fields keep their defaults.
        if (node->mParent) {
            bone.parentName = node->mParent->mName.C_Str();
            const auto parent = indexOfNode.find(node->mParent);
            if (parent != indexOfNode.end()) bone.parentIndex = static_cast<std::int16_t>(parent->second);
        }
        const DecomposedTransform local = decomposeTransform(nodeLocalTransform(*node));
        bone.localTranslation = local.translation;
        bone.localRotation = local.rotation;
        bone.localScale = local.scale;
        indexOfNode.emplace(node, static_cast<int>(bones.size()));
        bones.push_back(std::move(bone));
        // Children in their own order: pushed last to first.
        for (unsigned i = node->mNumChildren; i-- > 0;) stack.push_back(node->mChildren[i]);
    }
    return bones;
}

// Takes every mesh of the scene, or only the listed indices. Out-of-range indices are dropped
// silently, and a listed duplicate packs that mesh twice.
std::optional<ImportedMesh> importSceneMeshes(const aiScene& scene, const MeshImportOptions& options) {
    std::vector<const aiMesh*> meshes;
    if (options.meshIndices.empty()) {
        for (unsigned i = 0; i < scene.mNumMeshes; ++i) meshes.push_back(scene.mMeshes[i]);
    } else {
        for (unsigned index : options.meshIndices)
            if (index < scene.mNumMeshes) meshes.push_back(scene.mMeshes[index]);
    }

    ImportedMesh result;
    std::uint64_t vertexTotal = 0, indexTotal = 0;
    bool valueOver16Bits = false;
    bool anyBones = false;
    for (const aiMesh* mesh : meshes) {
        addMeshAttributes(result.format, *mesh, options.isStatic);
        vertexTotal += mesh->mNumVertices;
        // Only triangles are counted. Other faces are skipped here and again in the index fill, so
        // the sizes match what gets written.
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            if (mesh->mFaces[f].mNumIndices == 3) indexTotal += 3;
        // Index values are relative to the mesh's first vertex.
        if (mesh->mNumVertices > 65536u) valueOver16Bits = true;
        anyBones = anyBones || mesh->HasBones();
    }
    // A file of only points and lines, or an empty selection, fails here.
    if (vertexTotal == 0 || indexTotal == 0) {
        ILX_ERROR("[MeshImporter] Nothing to draw: {} vertices, {} triangle indices", vertexTotal, indexTotal);
        return std::nullopt;
    }
    if (vertexTotal > std::numeric_limits<std::uint32_t>::max() || indexTotal > std::numeric_limits<std::uint32_t>::max()) {
        ILX_ERROR("[MeshImporter] Too many vertices ({}) or indices ({})", vertexTotal, indexTotal);
        return std::nullopt;
    }
    result.vertexCount = static_cast<std::uint32_t>(vertexTotal);
    result.indexCount = static_cast<std::uint32_t>(indexTotal);
    // Both the total and the values must fit: 40,000 indices over meshes of at most 65,536
    // vertices give 2 bytes, while 70,000 indices give 4 bytes even when every mesh is small.
    result.indexSizeBytes = (indexTotal < 65536u && !valueOver16Bits) ? 2u : 4u;
    const std::uint32_t stride = result.format.stride();
    // The zero fill gives absent attributes zero bytes; the index bytes need no fill, since every
    // slot is written below.
    result.vertexBytes.assign(static_cast<std::size_t>(vertexTotal) * stride, 0);
    result.indexBytes.resize(static_cast<std::size_t>(indexTotal) * result.indexSizeBytes);

    const bool skinned = !options.isStatic && anyBones;
    std::unordered_map<std::string, int> boneOfName;
    if (skinned) {
        result.bones = collectBones(scene);
        // Every node counts as a joint, so a large scene graph fails here even when only a few of
        // its nodes are bones.
        if (result.bones.size() > static_cast<std::size_t>(kMaxSkeletonJoints)) {
            ILX_ERROR("[MeshImporter] {} nodes are more than the {} joints a skeleton may have", result.bones.size(),
                      kMaxSkeletonJoints);
            return std::nullopt;
        }
        // The first node of a name wins, as in a depth-first search.
        for (const BoneEntry& bone : result.bones) boneOfName.emplace(bone.name, bone.index);
        result.hasSkin = true;
    }

    // With applyRootTransform, positions are moved by the root node's local transform and normals
    // by its normal matrix.
    const glm::mat4 rootTransform =
        options.applyRootTransform && scene.mRootNode ? nodeLocalTransform(*scene.mRootNode) : glm::mat4(1.0f);
    const glm::mat3 normalTransform = normalMatrix(rootTransform);
    // An identity root skips the multiply for positions and normals; tangents are always
    // multiplied, which leaves them unchanged in that case.
    const bool rootIsIdentity = rootTransform == glm::mat4(1.0f);
    const std::uint32_t positionOffset = offsetOf(result.format, locationPosition);
    const std::uint32_t colorOffset = offsetOf(result.format, locationColor);
    const std::uint32_t normalOffset = offsetOf(result.format, locationNormal);
    const std::uint32_t texCoord0Offset = offsetOf(result.format, locationTexCoord0);
    const std::uint32_t texCoord1Offset = offsetOf(result.format, locationTexCoord1);
    const std::uint32_t tangentOffset = offsetOf(result.format, locationTangent);
    const std::uint32_t bitangentOffset = offsetOf(result.format, locationBitangent);
    const std::uint32_t jointsOffset = offsetOf(result.format, locationJoints);
    const std::uint32_t weightsOffset = offsetOf(result.format, locationWeights);

    // The index values written below stay relative to each mesh, so a sub-mesh must be drawn with
    // its vertexOffset as the base vertex.
    std::uint32_t vertexBase = 0, indexBase = 0;
    std::vector<std::vector<Influence>> influences;
    for (const aiMesh* mesh : meshes) {
        ImportedSubMesh sub;
        sub.name = mesh->mName.C_Str();
        sub.subMesh.vertexOffset = vertexBase;
        sub.subMesh.vertexCount = mesh->mNumVertices;
        // With no callback, or a material index outside the scene, the sub-mesh stays without a
        // material.
        if (options.translateMaterial && mesh->mMaterialIndex < scene.mNumMaterials)
            sub.subMesh.material = options.translateMaterial(*scene.mMaterials[mesh->mMaterialIndex], mesh->mMaterialIndex);

        const bool meshSkinned = skinned && mesh->HasBones();
        if (meshSkinned) {
            // One influence list per vertex of this mesh, reset for each skinned mesh.
            influences.assign(mesh->mNumVertices, {});
            for (unsigned b = 0; b < mesh->mNumBones; ++b) {
                const aiBone& bone = *mesh->mBones[b];
                const auto found = boneOfName.find(bone.mName.C_Str());
                // A bone whose name matches no node is logged and skipped, and the load goes on
                // without its weights.
                if (found == boneOfName.end()) {
                    ILX_ERROR("[MeshImporter] Cannot find bone in nodes {}", bone.mName.C_Str());
                    continue;
                }
                const glm::mat4 offset = toGlm(bone.mOffsetMatrix);
                if (!isFinite(offset)) {
                    ILX_ERROR("[MeshImporter] Bone {} has a non-finite offset matrix", bone.mName.C_Str());
                    // One non-finite offset matrix aborts the whole import.
                    return std::nullopt;
                }
                // When several meshes bind the same node, the last mesh's offset matrix is the one
                // stored, while vertexCount keeps adding up across meshes.
                BoneEntry& entry = result.bones[static_cast<std::size_t>(found->second)];
                const DecomposedTransform inverseBind = decomposeTransform(offset);
                entry.translation = inverseBind.translation;
                entry.rotation = inverseBind.rotation;
                entry.scale = inverseBind.scale;
                for (unsigned w = 0; w < bone.mNumWeights; ++w) {
                    const aiVertexWeight& weight = bone.mWeights[w];
                    // Weights for vertex ids past this mesh's vertex count are skipped.
                    if (weight.mVertexId >= mesh->mNumVertices) continue;
                    influences[weight.mVertexId].push_back({weight.mWeight, found->second});
                    ++entry.vertexCount;
                }
            }
        }

        const bool hasColor = mesh->GetNumColorChannels() > 0;
        const bool hasNormals = mesh->HasNormals();
        const bool hasTexCoord0 = mesh->GetNumUVChannels() > 0;
        const bool hasTangents = hasTexCoord0 && mesh->HasTangentsAndBitangents();
        const bool hasTexCoord1 = mesh->GetNumUVChannels() > 1;
        std::uint8_t* slot = result.vertexBytes.data() + static_cast<std::size_t>(vertexBase) * stride;
        glm::vec3 low = sub.bounds.min, high = sub.bounds.max;
        for (unsigned v = 0; v < mesh->mNumVertices; ++v, slot += stride) {
            const aiVector3D& p = mesh->mVertices[v];
            const glm::vec3 position =
                rootIsIdentity ? glm::vec3(p.x, p.y, p.z) : glm::vec3(rootTransform * glm::vec4(p.x, p.y, p.z, 1.0f));
            put(slot, positionOffset, &position, sizeof position);
            low = glm::min(low, position);
            high = glm::max(high, position);
            // Only colour channel 0 is stored: 16 raw bytes, four floats.
            if (hasColor) put(slot, colorOffset, &mesh->mColors[0][v], 16);
            if (hasNormals) {
                const aiVector3D& n = mesh->mNormals[v];
                const glm::vec3 normal = normalizedOrZero(rootIsIdentity ? glm::vec3(n.x, n.y, n.z) : normalTransform * glm::vec3(n.x, n.y, n.z));
                put(slot, normalOffset, &normal, sizeof normal);
            }
            // 8 bytes takes u and v from the three-component coordinate and drops the third.
            if (hasTexCoord0) put(slot, texCoord0Offset, &mesh->mTextureCoords[0][v], 8);
            if (hasTangents) {
                const aiVector3D& t = mesh->mTangents[v];
                const aiVector3D& bt = mesh->mBitangents[v];
                const glm::vec3 tangent = normalizedOrZero(normalTransform * glm::vec3(t.x, t.y, t.z));
                const glm::vec3 bitangent = normalizedOrZero(normalTransform * glm::vec3(bt.x, bt.y, bt.z));
                put(slot, tangentOffset, &tangent, sizeof tangent);
                put(slot, bitangentOffset, &bitangent, sizeof bitangent);
            }
            if (hasTexCoord1) put(slot, texCoord1Offset, &mesh->mTextureCoords[1][v], 8);
            if (meshSkinned) {
                std::vector<Influence>& list = influences[v];
                // The stable sort orders weights from high to low and keeps bone order among ties.
                // Weights 0.4, 0.3, 0.2, 0.05, 0.05 keep the first four (sum 0.95, not
                // renormalized), and of the two 0.05s the one gathered first wins.
                std::stable_sort(list.begin(), list.end(), [](const Influence& a, const Influence& b) { return a.weight > b.weight; });
                // Unused slots keep kEmptyJointIndex and weight 0.
                std::array<std::int32_t, 4> joints{kEmptyJointIndex, kEmptyJointIndex, kEmptyJointIndex, kEmptyJointIndex};
                std::array<float, 4> weights{0.0f, 0.0f, 0.0f, 0.0f};
                for (std::size_t i = 0; i < list.size() && i < 4; ++i) {
                    joints[i] = list[i].bone;
                    weights[i] = list[i].weight;
                }
                put(slot, jointsOffset, joints.data(), sizeof joints);
                put(slot, weightsOffset, weights.data(), sizeof weights);
            } else if (jointsOffset != std::numeric_limits<std::uint32_t>::max()) {
                // A mesh without bones in a skinned file: every slot empty.
                const std::array<std::int32_t, 4> joints{kEmptyJointIndex, kEmptyJointIndex, kEmptyJointIndex, kEmptyJointIndex};
                put(slot, jointsOffset, joints.data(), sizeof joints);
            }
        }

        // A mesh with no vertices keeps its sub-mesh's default bounds.
        if (mesh->mNumVertices > 0) {
            sub.bounds.min = low;
            sub.bounds.max = high;
        }
        sub.subMesh.indexOffset = indexBase;
        std::uint8_t* out = result.indexBytes.data() + static_cast<std::size_t>(indexBase) * result.indexSizeBytes;
        std::uint32_t written = 0;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices != 3) continue;
            if (result.indexSizeBytes == 2) {
                // Narrowing is lossless because each mesh has at most 65,536 vertices and the
                // index values are relative to the mesh.
                const std::uint16_t values[3] = {static_cast<std::uint16_t>(face.mIndices[0]),
                                                 static_cast<std::uint16_t>(face.mIndices[1]),
                                                 static_cast<std::uint16_t>(face.mIndices[2])};
                std::memcpy(out, values, sizeof values);
                out += sizeof values;
            } else {
                // 4-byte indices are copied as they are: three values, 12 bytes.
                std::memcpy(out, face.mIndices, 12);
                out += 12;
            }
            written += 3;
        }
        sub.subMesh.indexCount = written;
        indexBase += written;
        vertexBase += mesh->mNumVertices;
        // An empty sub-mesh box is kept out of the whole mesh's bounds.
        if (!sub.bounds.isEmpty()) {
            result.bounds.extend(sub.bounds.min);
            result.bounds.extend(sub.bounds.max);
        }
        result.subMeshes.push_back(std::move(sub));
    }
    return result;
}

} // namespace ilx
