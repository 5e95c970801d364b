// The material's first colour texture and its first normal map.
diffuse : material.texture[0]
bump : material.normalmap[0]
