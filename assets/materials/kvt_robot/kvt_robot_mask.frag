// The avatar's chest panel: pale cyan with a faint glow, like a display.
void _executeUserCode(inout Material material) {
  material.baseColor = vec3(0.30, 0.75, 0.85);
  material.metallic = 0.0;
  material.roughness = 0.3;
  material.emissiveColor = vec3(0.05, 0.18, 0.22);
}
