// The material's first colour texture (as the dry effects' "texture" and as "diffuse") and its
// first normal map.
texture : material.texture[0]
diffuse : material.texture[0]
bump : material.normalmap[0]
