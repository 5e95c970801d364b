// The material's first texture as the base texture of the game's effects.
texture_base : material.texture[0]
