// The avatar's shell: dark graphite, half rough, a little metallic.
void _executeUserCode(inout Material material) {
  material.baseColor = vec3(0.035, 0.037, 0.042);
  material.metallic = 0.3;
  material.roughness = 0.45;
}
