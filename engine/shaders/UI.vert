#version 450 core

// Immediate-mode UI vertices: window-pixel position, font-atlas coordinate, RGBA8 colour.
layout(location = 0) in vec2 a_Position;
layout(location = 1) in vec2 a_TexCoord;
layout(location = 2) in vec4 a_Color;

uniform mat4 u_ProjectionMatrix;

out vec2 v_TexCoord;
out vec4 v_Color;

void main() {
    v_TexCoord = a_TexCoord;
    v_Color = a_Color;
    gl_Position = u_ProjectionMatrix * vec4(a_Position, 0.0, 1.0);
}
