/*
 * Sets the importer properties and picks the post-process flags that every model load uses;
 * configureImporter has to run on an importer before its ReadFile call, and that call takes its
 * flags from importPostProcessFlags.
 */
#include "engine/src/resources/ImporterSettings.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

namespace ilx {

void configureImporter(Assimp::Importer& importer) {
    importer.SetPropertyInteger(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, 0);
    // Asked for, though this importer version leaves FBX units as they are (centimetres).
    importer.SetPropertyInteger("AI_CONFIG_FBX_CONVERT_TO_M", 1);
    importer.SetPropertyInteger(AI_CONFIG_PP_LBW_MAX_WEIGHTS, 4);
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_LINE | aiPrimitiveType_POINT);
}

unsigned int importPostProcessFlags(bool forceNormals) {
    unsigned int flags = aiProcessPreset_TargetRealtime_MaxQuality;
    // ForceGenNormals makes the importer build normals even where the file already has them, so
    // they replace the file's own.
    if (forceNormals) flags |= aiProcess_ForceGenNormals;
    return flags;
}

} // namespace ilx
