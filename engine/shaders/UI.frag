#version 450 core

in vec2 v_TexCoord;
in vec4 v_Color;

layout(binding = 0) uniform sampler2D t_Texture;

layout(location = 0) out vec4 FragColor;

void main() {
    FragColor = v_Color * texture(t_Texture, v_TexCoord);
}
