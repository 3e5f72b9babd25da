#version 450 core
// Wireframe overlay: one colour, written into the tone-mapped image.
layout(location = 0) out vec4 FragColor;
uniform vec4 u_Color;
void main() { FragColor = u_Color; }
