// The material's first two textures as the base and the second texture.
texture_base : material.texture[0]
texture_over : material.texture[1]
