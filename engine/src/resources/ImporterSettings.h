#pragma once

namespace Assimp {
class Importer;
}

namespace ilx {

// Importer properties shared by every model load: FBX pivots folded into their nodes, at most
// 4 bone weights per vertex, and lines and points dropped after degenerate triangles have been
// turned into them (generating normals for a line or point mesh corrupts the importer's heap).
void configureImporter(Assimp::Importer& importer);

// The realtime max-quality preset, plus normal generation when `forceNormals`.
unsigned int importPostProcessFlags(bool forceNormals);

} // namespace ilx
